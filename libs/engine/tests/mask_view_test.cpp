// The layer-mask view (gray, overlay, off and the toggles) as view state that never dirties
// a document and comes back with its layer, and the mask's density and feather edit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace mask_view_test {

using edit_checks::obj;
using edit_checks::run;
using layer_builders::pixels;

// "A" and "B" carry masks, "plain" none; "B" is on top and active.
void open_masked(Session& s) {
  // Layers are pushed from the bottom up, so the last one pushed lies on top. "B" must stay last,
  // since the tests call commands without a layer and expect them to act on it.
  Document d = Document::create("m", 16, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("plain", {0, 0, 16, 16}));
  d.layers.push_back(pixels("A", {0, 0, 8, 8}));
  // The mask is set through back() after the push, so it lands on the layer the document now
  // holds.
  d.layers.back().mask = LayerMask::reveal_all();
  d.layers.push_back(pixels("B", {8, 8, 16, 16}));
  d.layers.back().mask = LayerMask::hide_all();
  s.add_document(std::move(d));
}

// Looks the name up in the active document, so ids have to be fetched before another document is
// added to the session.
LayerId id_named(const Session& s, std::string_view name) {
  return edit_checks::id_of(*s.active_state()->doc, name);
}

// Serves both as the request and as the expected answer, because the command answers with the
// layer and the mode now in force. A toggle mode fits only the request: sending "toggleGray" from
// "off" must answer "gray".
json::Value view(LayerId l, std::string_view mode) {
  return obj({{"layer", json::Value(l.value)}, {"mode", json::Value(mode)}});
}

// Every transition of the requested mode against the mode shown now, on the active layer:
// the answer, the view in force afterwards, and a clean document staying clean.
TEST(MaskView, TransitionsKeepTheDocumentClean) {
  // One row is a start mode, the mode asked for and the mode that must be in force afterwards.
  // Three starts times five requests give the fifteen rows.
  struct Row {
    const char* start;  // "off", "gray" or "overlay"
    const char* mode;
    const char* want;
  };
  const std::vector<Row> rows{
      {"off", "off", "off"},          {"gray", "off", "off"},         {"overlay", "off", "off"},
      {"off", "gray", "gray"},        {"gray", "gray", "gray"},       {"overlay", "gray", "gray"},
      {"off", "overlay", "overlay"},  {"gray", "overlay", "overlay"}, {"overlay", "overlay", "overlay"},
      {"off", "toggleGray", "gray"},  {"gray", "toggleGray", "off"},  {"overlay", "toggleGray", "gray"},
      {"off", "toggleOverlay", "overlay"}, {"gray", "toggleOverlay", "overlay"},
      {"overlay", "toggleOverlay", "off"},
  };
  for (const Row& r : rows) {
    Session s;
    open_masked(s);
    const LayerId b = id_named(s, "B");
    // A new session already has the view off, so only the other two starts need a command to set
    // them up.
    if (std::string(r.start) != "off") {
      ASSERT_TRUE(run(s, "view.layerMask", view(b, r.start)));
    }
    const DocState& st = *s.active_state();
    // Revision and history are read after the start mode is set, so the setup command doesn't
    // count in the comparison below.
    const std::uint64_t revision = st.revision;
    const auto history = st.history.entries();
    auto got = run(s, "view.layerMask", view(b, r.mode));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, view(b, r.want)) << r.start << " + " << r.mode;
    // Compares the start with the result, not with the request: "gray" with "toggleGray" ends in
    // "off" and counts as a change, while "gray" with "gray" doesn't. A change must raise the
    // revision by exactly one, and a repeat must leave it alone.
    const bool changed = std::string(r.start) != r.want;
    EXPECT_EQ(st.revision, revision + (changed ? 1 : 0)) << r.start << " + " << r.mode;
    EXPECT_FALSE(st.modified());
    EXPECT_EQ(st.history.entries(), history);
    // Showing or hiding the mask changes no document pixels, so the step must report no damage. A
    // row without a change makes no statement about damage.
    if (changed) {
      EXPECT_EQ(st.damage, Damage::nothing());
    }
    // The two ways of reading the state differ for "off": the command answers with an object whose
    // mode is "off", but view_json gives null when no mask view is in force.
    const json::Value shown = std::string(r.want) == "off" ? json::Value() : view(b, r.want);
    EXPECT_EQ(mask_view_cmds::view_json(st), shown) << r.start << " + " << r.mode;
  }
}

// The view is kept while its layer is not active and comes back with it; painting goes to
// the mask only while it is in force.
TEST(MaskView, FollowsTheActiveLayerAndRoutesPainting) {
  Session s;
    open_masked(s);
  // Both ids are taken up front, because "B" is renamed further down and could then no longer be
  // found by that name.
  const LayerId a = id_named(s, "A"), b = id_named(s, "B");
  // A request for a layer that is not active selects it first.
  ASSERT_EQ(*run(s, "view.layerMask", view(a, "overlay")), view(a, "overlay"));
  // This reference is kept across all the commands below, so each check reads the state as the
  // latest command left it.
  const DocState& st = *s.active_state();
  EXPECT_EQ(st.active_layer, a);
  EXPECT_EQ(st.selected_layers(), std::vector<LayerId>{a});
  // Null parameters gain a mask target while the overlay on "A" is in force. The same call further
  // down, with "B" active and no view, must hand the null back untouched.
  EXPECT_EQ(channel_cmds::inject_target(s, "edit.fill", json::Value()),
            obj({{"target", json::Value("mask")}}));
  // "off" for another layer leaves A's view alone.
  ASSERT_EQ(*run(s, "view.layerMask", view(b, "off")), view(b, "off"));
  // The active layer is still "A" here: switching off a view that "B" doesn't have must neither
  // select "B" nor clear the view stored for "A".
  EXPECT_EQ(mask_view_cmds::view_json(st), view(a, "overlay"));
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(b.value)}})));
  // The overlay still belongs to "A", but what counts as current follows the active layer, and "B"
  // has no view of its own.
  EXPECT_EQ(mask_view_cmds::current(st).mode, mask_view_cmds::MaskMode::None);
  EXPECT_EQ(mask_view_cmds::view_json(st), json::Value());
  EXPECT_EQ(channel_cmds::inject_target(s, "edit.fill", json::Value()), json::Value());
  // An edit on the way (its channel-view repair included) does not lose the stored view.
  ASSERT_TRUE(run(s, "layer.renameLayer", obj({{"name", json::Value("B2")}})));
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(a.value)}})));
  EXPECT_EQ(mask_view_cmds::view_json(st), view(a, "overlay"));
  // The toggle key turns it off on the active layer.
  EXPECT_EQ(*run(s, "layer.toggleMaskOverlay"), view(a, "off"));
  EXPECT_EQ(mask_view_cmds::view_json(st), json::Value());
}

TEST(MaskView, Refusals) {
  Session s;
    open_masked(s);
  const LayerId plain = id_named(s, "plain");
  // Parameter errors carry this prefix. The unknown layer id in the rows below is the exception
  // and must come back as the bare "no such layer" text.
  const std::string v = "invalid parameters for `view.layerMask`: ";
  struct Row {
    json::Value params;
    std::string error;
  };
  const std::vector<Row> rows{
      {obj({{"mode", json::Value(3)}}), v + "`mode` must be a string"},
      {obj({{"mode", json::Value("grey")}}),
       v + "unknown mode `grey` (off|gray|overlay|toggleGray|toggleOverlay)"},
      {obj({{"layer", json::Value("1")}}), v + "`layer` must be a layer id"},
      {obj({{"layer", json::Value(999999999)}}), "no such layer 999999999"},
      {view(plain, "gray"), v + "layer \"plain\" has no layer mask"},
  };
  // One session serves all the rows, since a refusal must change nothing. A single comparison
  // after the loop therefore covers every row.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  for (const Row& r : rows) {
    auto got = run(s, "view.layerMask", r.params);
    ASSERT_FALSE(got) << json::write_compact(r.params);
    EXPECT_EQ(got.error(), r.error);
  }
  // A refused request for another layer did not select it.
  edit_checks::expect_unchanged(s, before);
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(plain.value)}})));
  // The toggle command is refused by its availability test, so the same missing mask is worded
  // differently from the parameter error of `view.layerMask` just below.
  EXPECT_EQ(run(s, "layer.toggleMaskOverlay").error(),
            "command `layer.toggleMaskOverlay` is not available right now: layer \"plain\" has "
            "no layer mask");
  // Without parameters the command takes the active layer, and the missing mask is what gets
  // reported although no mode was given either.
  EXPECT_EQ(run(s, "view.layerMask").error(), v + "layer \"plain\" has no layer mask");
  Session none;
  EXPECT_EQ(run(none, "view.layerMask").error(),
            "command `view.layerMask` is not available right now: no document open");
}

TEST(MaskProps, DensityAndFeather) {
  const std::string e = "invalid parameters for `layer.layerMask.edit`: ";
  // Rows with an error leave the last three fields at their defaults, because the loop stops
  // before reading them.
  struct Row {
    json::Value params;
    std::string error;          // empty: accepted
    json::Value density = {};   // in the answer
    float stored_density = 0;   // on the mask afterwards
    float stored_feather = 0;
  };
  // Density comes in as a percentage and is stored as a float fraction, so the answer has been
  // divided and multiplied by 100 in float. The expected value repeats those steps, as a plain
  // double 0.333 would not compare equal.
  const double f32_times_100 = static_cast<double>(0.333f / 100.0f * 100.0f);
  const std::vector<Row> rows{
      {obj({{"density", json::Value(50)}}), "", json::Value(50.0), 0.5f, 0.0f},
      {obj({{"density", json::Value(0.333)}}), "", json::Value(f32_times_100), 0.333f / 100.0f, 0},
      {obj({{"density", json::Value(-0.0)}}), "", json::Value(-0.0), -0.0f, 0.0f},
      {obj({{"feather", json::Value(1000)}}), "", json::Value(100.0), 1.0f, 1000.0f},
      {obj({{"density", json::Value(100.5)}}), e + "`density` must be a finite number within 0..100"},
      {obj({{"density", json::Value(-1)}}), e + "`density` must be a finite number within 0..100"},
      {obj({{"density", json::Value("50")}}), e + "`density` must be a finite number within 0..100"},
      {obj({{"feather", json::Value(1000.5)}, {"density", json::Value(1)}}),
       e + "`feather` must be a finite number within 0..1000"},
      {obj({}), e + "density or feather is required"},
      {obj({{"density", json::Value(1)}, {"layer", json::Value(-1)}}),
       e + "`layer` must be an unsigned layer id"},
      {obj({{"density", json::Value(1)}, {"document", json::Value(1)}}),
       e + "the target document is no longer active"},
  };
  // Each row gets its own session, so an accepted edit can't become the starting point of the next
  // row. A key left out must keep its value: feather 1000 alone still answers density 100.
  for (const Row& r : rows) {
    Session s;
    open_masked(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto got = run(s, "layer.layerMask.edit", r.params);
    if (!r.error.empty()) {
      ASSERT_FALSE(got) << json::write_compact(r.params);
      EXPECT_EQ(got.error(), r.error);
      edit_checks::expect_unchanged(s, before);
      // Nothing was stored for a refused row, so the checks on the mask below don't apply.
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    const LayerId b = id_named(s, "B");
    EXPECT_EQ(*got, obj({{"layer", json::Value(b.value)},
                         {"density", r.density},
                         {"feather", json::Value(static_cast<double>(r.stored_feather))}}));
    const LayerMask& m = *s.active_state()->doc->layer(b)->mask;
    EXPECT_EQ(m.density, r.stored_density);
    // -0.0f and 0.0f compare equal, so the check above can't tell them apart. The row with density
    // -0.0 needs the sign bit compared as well.
    EXPECT_EQ(std::signbit(m.density), std::signbit(r.stored_density));
    EXPECT_EQ(m.feather, r.stored_feather);
    // The snapshot still holds the document from before the edit, which gives the old mask pixels
    // to compare with.
    EXPECT_EQ(m.surface, before.doc->layer(b)->mask->surface);  // pixels kept
    edit_checks::expect_one_step(s, before, "Edit Layer Mask");
  }
}

TEST(MaskProps, EqualValuesRecordNothingAndOtherLayersNeedTheirMask) {
  Session s;
    open_masked(s);
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  const LayerId b = id_named(s, "B");
  // Density 100 and feather 0 are what the new mask already has, so the command must succeed and
  // still record no step. The document key names the active document and is therefore accepted.
  auto same = run(s, "layer.layerMask.edit",
                  obj({{"density", json::Value(100)}, {"feather", json::Value(0)},
                       {"document", json::Value(s.active_state()->doc->id.value)}}));
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, obj({{"layer", json::Value(b.value)}, {"density", json::Value(100.0)},
                        {"feather", json::Value(0.0)}}));
  edit_checks::expect_unchanged(s, before);
  // "plain" isn't active, so its id is passed as the target, and the refusal must come from that
  // layer although the active "B" does have a mask.
  const LayerId plain = id_named(s, "plain");
  EXPECT_EQ(run(s, "layer.layerMask.edit",
                obj({{"layer", json::Value(plain.value)}, {"feather", json::Value(2)}}))
                .error(),
            "invalid parameters for `layer.layerMask.edit`: the target layer has no pixel mask");
  // A document open but not active is stale.
  const DocId first = s.active_state()->doc->id;
  // The added document becomes the active one, which turns the id saved above into that of an open
  // but inactive document.
  s.add_document(Document::create("other", 4, 4, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(run(s, "layer.layerMask.edit",
                obj({{"document", json::Value(first.value)}, {"feather", json::Value(2)}}))
                .error(),
            "invalid parameters for `layer.layerMask.edit`: the target document is no longer "
            "active");
}

}  // namespace mask_view_test
}  // namespace brevanto
