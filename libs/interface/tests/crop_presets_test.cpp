// Crop presets through the real preset library: proposed names, what is saved, the match
// shown (the later of two equal presets), one New dialog at a time, and the Delete dialog's
// names and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/tools/crop/crop_presets_ui.hpp"

namespace brevanto::interface {
namespace {

// Checks crop presets at the level of records and tool options, without drawing a frame. Options
// or a dialog's fields go in, and a proposed name, the stored presets, the match or a refusal text
// comes out. The same confirm saves or deletes depending on the record it is given. Tests that
// need stored presets start from a fresh app with one active document. Inside such a test the
// options, dialogs and presets build up from step to step, so the order of the steps matters.
std::unique_ptr<BrevantoApp> app_with_doc() {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  app->session->docs.push_back(
      DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
  app->session->active = 0;
  return app;
}

// The result points into app.ui.dialogs, so it holds only until that list changes; it is null when
// no dialog has the id.
const Dialog* dialog(const BrevantoApp& app, std::uint64_t id) {
  for (const Dialog& d : app.ui.dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

TEST(CropPresets, ProposedNamesAndSavedFields) {
  struct Case {
    const char* ratio;
    const char* width;
    const char* height;
    const char* resolution;
    const char* unit;
    const char* name;  // null: nothing can be saved
  };
  // A unit shared by both sizes is written once (4 in and 5 in give "4 x 5 in"), while mixed units
  // stay with their numbers. An empty resolution drops out of the name. A ratio is named alone,
  // even with "9 in" left in the width. The last three rows have nothing to save: the original
  // ratio, no ratio, and a height that is not a size.
  for (const Case& c : {Case{"whr", "4 in", "5 in", "300", "px/in", "4 x 5 in 300 ppi"},
                        Case{"whr", "1366 px", "768 px", "", "px/in", "1366 x 768 px"},
                        Case{"whr", "4 in", "10 cm", "", "px/in", "4 in x 10 cm"},
                        Case{"whr", "4 in", "5 in", "118.11", "px/cm", "4 x 5 in 118.11 px/cm"},
                        Case{"16:9", "", "", "", "px/in", "16 : 9"},
                        Case{"1.5:1", "9 in", "", "", "px/in", "1.5 : 1"},
                        Case{"original", "", "", "", "px/in", nullptr},
                        Case{"", "", "", "", "px/in", nullptr},
                        Case{"whr", "4 in", "abc", "", "px/in", nullptr}}) {
    ToolOptions o;
    o.crop_ratio = c.ratio;
    o.crop_width = c.width;
    o.crop_height = c.height;
    o.crop_resolution = c.resolution;
    o.crop_resolution_unit = c.unit;
    const auto s = crop_presets::savable(o);
    // Compared in both directions: a preset offered for "abc" fails just as a missing one does.
    // Stopping here also keeps the name checks below away from a null name.
    ASSERT_EQ(s.has_value(), c.name != nullptr) << c.ratio << " " << c.width;
    if (!s) continue;
    EXPECT_EQ(s->second, c.name);
    // A size preset keeps five fields even when the resolution is empty, as for 1366 x 768 px. A
    // ratio preset keeps the ratio alone, so a leftover width is not stored with it.
    if (std::string(c.ratio) == "whr")
      EXPECT_EQ(s->first.size(), 5u);
    else
      EXPECT_EQ(s->first, (json::Object{{"crop_ratio", json::Value(c.ratio)}}));
  }
}

TEST(CropPresets, NewSavesAndTheLaterEqualPresetIsShown) {
  auto app = app_with_doc();
  ToolOptions& o = app->ui.tool_options;
  o.crop_ratio = "whr";
  o.crop_width = "4 in";
  o.crop_height = "5 in";
  o.crop_resolution = "300";
  const auto id = crop_presets::open_new(*app);
  ASSERT_TRUE(id);
  EXPECT_EQ(crop_presets::open_new(*app), id) << "one New dialog";
  // Equal ids alone would not rule out a second record on the stack.
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
  // The steps below go on reading d->fields after confirm, so this test depends on
  // crop_presets::confirm leaving the dialog on the stack.
  const Dialog* d = dialog(*app, *id);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(crop_presets::owns(d->fields));
  EXPECT_EQ(crop_presets::new_name(d->fields), "4 x 5 in 300 ppi");
  EXPECT_TRUE(crop_presets::can_confirm(*app, d->fields));
  const auto saved = crop_presets::confirm(*app, d->fields);
  ASSERT_TRUE(saved) << saved.error();
  const auto list = crop_presets::user_presets(*app);
  ASSERT_FALSE(list.empty());
  // A new preset goes to the end of the list; the rule that the later of two equal presets is
  // shown rests on this order.
  EXPECT_EQ(list.back().first, "4 x 5 in 300 ppi");
  EXPECT_EQ(list.back().second.size(), 5u);
  EXPECT_EQ(crop_presets::matched(*app), "4 x 5 in 300 ppi");
  // A second preset with the same fields under another name: the later one is shown.
  json::Object again = d->fields;
  again["name"] = json::Value("Poster");
  ASSERT_TRUE(crop_presets::confirm(*app, again));
  EXPECT_EQ(crop_presets::matched(*app), "Poster");
  // A ratio preset matches whatever the size texts hold.
  o.crop_ratio = "16:9";
  // Changing the ratio alone ends the match, because neither saved preset holds 16:9. The match
  // follows the current options and is not remembered from the last save.
  EXPECT_FALSE(crop_presets::matched(*app));
  // A record written by hand is enough: the private key, a name and the options, with no dialog
  // opened for it.
  ASSERT_TRUE(crop_presets::confirm(*app, json::Object{{"__cropPresetNew", json::Value(true)},
                                                       {"name", json::Value("Wide")},
                                                       {"options", json::Value(json::Object{{"crop_ratio", json::Value("16:9")}})}}));
  o.crop_width = "1 px";
  EXPECT_EQ(crop_presets::matched(*app), "Wide");
  // Refusals of OK.
  json::Object unnamed = d->fields;
  // Spaces alone count as no name. can_confirm reports this in advance, and confirm still refuses
  // by itself with a text to show.
  unnamed["name"] = json::Value("   ");
  EXPECT_FALSE(crop_presets::can_confirm(*app, unnamed));
  EXPECT_EQ(crop_presets::confirm(*app, unnamed).error(), "Enter a name for the crop preset");
  // This record has a name, so the refusal can only come from the empty options.
  json::Object empty{{"__cropPresetNew", json::Value(true)}, {"name", json::Value("x")}, {"options", json::Value(json::Object{})}};
  EXPECT_EQ(crop_presets::confirm(*app, empty).error(), "There is no crop size or ratio to save");
  // Applying a preset brings its fields back.
  o.crop_ratio = "";
  // The ratio was just cleared and the width is still "1 px" from above, so both field checks pass
  // only if select writes the saved values back.
  ASSERT_TRUE(crop_presets::select(*app, "4 x 5 in 300 ppi"));
  EXPECT_EQ(o.crop_ratio, "whr");
  EXPECT_EQ(o.crop_width, "4 in");
  EXPECT_EQ(app->ui.tool, Tool::Crop);
}

TEST(CropPresets, DeleteTakesTheNamedPresetsOnly) {
  auto app = app_with_doc();
  EXPECT_FALSE(crop_presets::open_delete(*app)) << "no crop preset yet";
  // All three presets hold the same 1:1 ratio, so only the name tells them apart; a delete that
  // compared fields would take B as well.
  for (const char* name : {"A", "B", "C"})
    ASSERT_TRUE(crop_presets::confirm(*app, json::Object{{"__cropPresetNew", json::Value(true)},
                                                         {"name", json::Value(name)},
                                                         {"options", json::Value(json::Object{{"crop_ratio", json::Value("1:1")}})}}));
  const auto id = crop_presets::open_delete(*app);
  ASSERT_TRUE(id);
  EXPECT_EQ(crop_presets::open_delete(*app), id);
  // A copy: the selection made below changes this record only, not the open dialog.
  json::Object f = dialog(*app, *id)->fields;
  EXPECT_FALSE(crop_presets::can_confirm(*app, f));
  EXPECT_EQ(crop_presets::confirm(*app, f).error(), "Select the crop presets to delete");
  // The selection is out of order and names a preset that does not exist. delete_names answers in
  // the order of the preset list and drops "gone", which gives A, C.
  f["selected"] = json::Value(json::Array{json::Value("C"), json::Value("gone"), json::Value("A")});
  EXPECT_EQ(crop_presets::delete_names(*app, f), (std::vector<std::string>{"A", "C"}));
  ASSERT_TRUE(crop_presets::confirm(*app, f));
  std::vector<std::string> left;
  for (const auto& [name, fields] : crop_presets::user_presets(*app)) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{"B"}));
}


// The closed box's text: a matched preset's name, else a built-in size's label for its
// exact texts in px/in, else the option's label ("Ratio" for a free ratio).
TEST(CropPresets, TheClosedBoxNamesTheMatchOrTheChoice) {
  struct Case {
    const char* ratio;
    const char* width;
    const char* unit;
    const char* matched;  // null: none
    const char* shown;
  };
  // Height and resolution are fixed below at 5 in and 300, so the other columns decide. "4.0 in"
  // is the same size as "4 in" but a different text, so it gets the option's label. "Mine" wins
  // although the texts also fit a built-in size.
  for (const Case& c : {Case{"whr", "4 in", "px/in", nullptr, "4 x 5 in 300 ppi"},
                        Case{"whr", "4 in", "px/in", "Mine", "Mine"},
                        Case{"whr", "4 in", "px/cm", nullptr, "W x H x Resolution"},
                        Case{"whr", "4.0 in", "px/in", nullptr, "W x H x Resolution"},
                        Case{"16:9", "", "px/in", nullptr, "16 : 9"},
                        Case{"1.5:1", "", "px/in", nullptr, "Ratio"},
                        Case{"", "", "px/in", nullptr, "Ratio"},
                        Case{"original", "", "px/in", nullptr, "Original Ratio"}}) {
    ToolOptions o;
    o.crop_ratio = c.ratio;
    o.crop_width = c.width;
    o.crop_height = "5 in";
    o.crop_resolution = "300";
    o.crop_resolution_unit = c.unit;
    // The match is handed in, so the text can be checked without an app or stored presets.
    const auto m = c.matched != nullptr ? std::optional<std::string>(c.matched) : std::nullopt;
    EXPECT_EQ(crop_presets::closed_text(o, m), c.shown) << c.ratio << " " << c.width << " " << c.unit;
  }
}

// The delete list: click A, Cmd-click B selects both; a plain click on C selects only C;
// Shift-click on a selected name removes it.
TEST(CropPresets, DeleteListClicksSelectAndToggle) {
  std::vector<std::string> sel;
  // The last argument tells whether a modifier that extends the selection is held.
  crop_presets::click_row(sel, "A", false);
  crop_presets::click_row(sel, "B", true);
  EXPECT_EQ(sel, (std::vector<std::string>{"A", "B"}));
  crop_presets::click_row(sel, "C", false);
  EXPECT_EQ(sel, (std::vector<std::string>{"C"}));
  // The selection goes from C to C, A; the second click then takes C out and leaves A.
  crop_presets::click_row(sel, "A", true);
  crop_presets::click_row(sel, "C", true);
  EXPECT_EQ(sel, (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace brevanto::interface
