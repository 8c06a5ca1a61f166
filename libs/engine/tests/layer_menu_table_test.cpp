// The Layer-menu command table: every row in the module's order at one place of the
// registry, with its label, menu path, parameter summary and flags, the refusal dispatch
// gives without a document, and what a run through dispatch answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layer_menu_table_test {

using edit_checks::parsed;
using layer_builders::pixels;

// "P" a pixel layer with a mask and a drop shadow (the active layer), "Q" a plain pixel
// layer; a selection over the left half.
Document prepared() {
  // The order matters to the test: "Q" is pushed first and has index 0, "P" has index 1, and the
  // test uses those positions to select the active layer and to fill in ids.
  Document d = Document::create("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("Q", {0, 0, 4, 4}));
  d.layers.push_back(pixels("P", {2, 2, 6, 6}, {0, 1, 0, 1}));
  d.layers.back().mask = LayerMask::reveal_all();
  d.layers.back().effects->items.push_back(layer_builders::drop_shadow(1, 1));
  // The selection is a one-channel surface without alpha, so the fill takes a single value; 1.0 is
  // fully selected. Columns 4 to 7 are not filled and stay unselected.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect({0, 0, 4, 8}, std::vector<float>{1.0f});
  d.selection = sel;
  return d;
}

TEST(LayerMenuTable, RowsInOrderThroughDispatch) {
  struct Row {
    std::string_view id, label;
    std::vector<std::string_view> menu;
    std::string_view summary;  // exact, or a prefix when it ends in "…"
    std::string_view refusal;  // without a document
    std::string params;        // with $P$ and $Q$ for the layers' ids
    std::string result;        // the answer through dispatch
    std::string_view history;  // the undo step it records
    bool recordable = true;
  };
  // Rows whose runs need more than this document (a smart object, a finder service, an
  // export folder) have empty params here and are run by their own tests.
  const std::string other = "";
  // The stack mode rows differ only in id and label. Their params stay empty, so their
  // registration and their refusal without a document are checked, but they are not run.
  auto stack_row = [&](std::string_view id, std::string_view label) {
    return Row{id, label, {"Layer", "Smart Objects", "Stack Mode"}, R"({"layer":id?})",
               "no document open", other, "", ""};
  };
  // Rows are matched by index, so their order is part of the test; a new command needs its row at
  // the same place. Hide Selection targets "Q" because "P" already has a mask. Create Layer
  // answers 1 for the single drop shadow on "P". The transfer row copies, so its undo step reads
  // "Copy Layer Effects" although the command's label says "Move".
  const std::vector<Row> rows{
      {"layer.layerMask.apply", "Apply", {"Layer", "Layer Mask"}, R"({"layer":id?})",
       "no document open", "{}", "null", "Apply Layer Mask"},
      {"layer.layerMask.fromTransparency", "From Transparency", {"Layer", "Layer Mask"},
       R"({"layer":id?})", "no document open", "{}", "null", "From Transparency"},
      {"layer.layerMask.hideSelection", "Hide Selection", {"Layer", "Layer Mask"},
       R"({"layer":id?} (no layer: every selected layer that can take a mask))",
       "no document open", R"({"layer":$Q$})", "null", "Add Layer Mask"},
      {"layer.maskAllObjects", "Mask All Objects", {"Layer"}, R"({"layer":id?})",
       "no document open", other, "", ""},
      {"layer.matting.defringe", "Defringe…", {"Layer", "Matting"}, R"({"width":1..200=1})",
       "no document open", R"({"width":2})", "null", "Defringe"},
      {"layer.matting.removeBlackMatte", "Remove Black Matte", {"Layer", "Matting"}, "{}",
       "no document open", "{}", "null", "Remove Black Matte"},
      {"layer.matting.removeWhiteMatte", "Remove White Matte", {"Layer", "Matting"}, "{}",
       "no document open", "{}", "null", "Remove White Matte"},
      {"layer.matting.colorDecontaminate", "Color Decontaminate…", {"Layer", "Matting"},
       R"({"amount":0..100=100,"radius":1..100=4})", "no document open", other, "", ""},
      stack_row("layer.smartObjects.stackMode.entropy", "Entropy"),
      stack_row("layer.smartObjects.stackMode.kurtosis", "Kurtosis"),
      stack_row("layer.smartObjects.stackMode.maximum", "Maximum"),
      stack_row("layer.smartObjects.stackMode.mean", "Mean"),
      stack_row("layer.smartObjects.stackMode.median", "Median"),
      stack_row("layer.smartObjects.stackMode.minimum", "Minimum"),
      stack_row("layer.smartObjects.stackMode.range", "Range"),
      stack_row("layer.smartObjects.stackMode.skewness", "Skewness"),
      stack_row("layer.smartObjects.stackMode.standardDeviation", "Standard Deviation"),
      stack_row("layer.smartObjects.stackMode.summation", "Summation"),
      stack_row("layer.smartObjects.stackMode.variance", "Variance"),
      stack_row("layer.smartObjects.stackMode.none", "None"),
      {"layer.smartObjects.revealInFinder", "Reveal in Finder", {"Layer", "Smart Objects"},
       R"({"dryRun":bool=false})", "no document open", other, "", ""},
      {"layer.layerStyle.blendingOptions", "Blending Options…", {"Layer", "Layer Style"},
       R"({"layer":id?,"blend":"normal|multiply|…"?,"opacity":0..100?,…)", "no document open",
       R"({"blend":"screen","opacity":40})", "null", "Blending Options"},
      {"layer.layerStyle.globalLight", "Global Light…", {"Layer", "Layer Style"},
       R"({"angle":-180..180=120,"altitude":0..90=30})", "no document open",
       R"({"angle":90,"altitude":45})", R"({"altitude":45.0,"angle":90.0})", "Global Light"},
      {"layer.layerStyle.createLayer", "Create Layer", {"Layer", "Layer Style"},
       R"({"layer":id?})", "no document open", "{}", R"({"layers":1})", "Create Layers"},
      {"layer.layerStyle.scaleEffects", "Scale Effects…", {"Layer", "Layer Style"},
       R"({"scale":1..1000=100})", "no document open", R"({"scale":200})", "null",
       "Scale Effects"},
      {"layer.layerStyle.transferEffects", "Move Layer Effects", {},
       R"({"from":id,"to":id,"effect":index? (default: all effects),"copy":bool=false})",
       "no document open", R"({"from":$P$,"to":$Q$,"copy":true})", R"({"from":$P$,"to":$Q$})",
       "Copy Layer Effects"},
      {"layer.layerContentOptions", "Layer Content Options…", {"Layer"}, "{}",
       "no document open", other, "", "", false},
      {"layer.quickExportAsPng", "Quick Export as PNG", {"Layer"}, R"({"layer":id?,"path":text})",
       "no document open", other, "", ""},
      {"layer.exportAs", "Export As…", {"Layer"},
       R"({"layer":id?,"path":text,"scale":1..1000=100} (format from the path's extension))",
       "no document open", other, "", ""},
  };
  const auto family = layer_menu_cmds::specs();
  // A fatal check, because the loop below indexes both lists with the same `i`.
  ASSERT_EQ(family.size(), rows.size());
  // The registry position of the first row anchors the others. Row i must be at this position plus
  // i, which also proves that no other command sits in between.
  const auto first = registry().position(rows[0].id);
  ASSERT_TRUE(first);
  // After the layer-multi table, before the history commands.
  EXPECT_GT(*first, *registry().position("layer.renameLayer"));
  EXPECT_LT(*first, *registry().position("history.deleteState"));
  EXPECT_LT(*registry().position("layer.new.backgroundFromLayer"), *registry().position("select.allLayers"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(registry().position(row.id), *first + i);
    const CommandSpec& spec = family[i];
    EXPECT_EQ(spec.id, row.id);
    EXPECT_EQ(spec.label, row.label);
    EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()), row.menu);
    // The ellipsis takes three bytes in UTF-8, so removing three characters leaves the prefix to
    // compare. An ellipsis elsewhere in a summary is ordinary text and must match exactly.
    if (row.summary.ends_with("…"))
      EXPECT_TRUE(spec.params.starts_with(row.summary.substr(0, row.summary.size() - 3))) << spec.params;
    else
      EXPECT_EQ(spec.params, row.summary);
    EXPECT_EQ(spec.shortcut, std::nullopt);
    EXPECT_EQ(spec.recordable, row.recordable);

    // A session with no document at all. Every row goes through this, including those that are not
    // run below, and must be refused as not available instead of failing on its null parameters.
    Session empty;
    const auto refused = empty.execute(row.id, json::Value());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, EngineError::Kind::NotAvailable);
    EXPECT_NE(refused.error().message().find(row.refusal), std::string::npos)
        << refused.error().message();

    // From here on only rows with parameters continue. Each gets its own session and document, so
    // an edit by one command cannot affect the next.
    if (row.params.empty()) continue;
    Session s;
    s.add_document(prepared());
    const Document& d = *s.active_state()->doc;
    ASSERT_TRUE(s.select_layer(d.layers[1].id));
    // Replaces the placeholders with the real ids, which are known only once the document exists.
    // If the id of "P" were 7, `{"from":$P$}` would become `{"from":7}`. The inner loop repeats
    // until the key is gone, and it ends because a decimal id contains no `$`.
    auto fill = [&](std::string text) {
      for (const auto& [key, id] : {std::pair{"$P$", d.layers[1].id}, std::pair{"$Q$", d.layers[0].id}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
          text.replace(at, 3, std::to_string(id.value));
      return text;
    };
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute(row.id, parsed(fill(row.params)));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The compact text is compared as a whole, so the order of keys and the number format count
    // too: the angle passed as 90 must come back as 90.0, after the altitude.
    EXPECT_EQ(json::write_compact(*r), fill(row.result));
    edit_checks::expect_one_step(s, before, row.history);
  }
}

}  // namespace layer_menu_table_test
}  // namespace brevanto
