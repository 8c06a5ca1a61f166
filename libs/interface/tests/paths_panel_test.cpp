// The Paths panel's decisions: the rows and their keys, the free names of new and
// duplicated paths, the footer's buttons (and the trash of a vector mask), the row menus
// with their enabling, and the selected row steering path commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/vector/paths_panel.hpp"

namespace brevanto::interface::paths_panel {
namespace {

vector::Path square(double at) {
  vector::Path p;
  p.subpaths.push_back(vector::Subpath{true,
                                       {vector::Knot{{at, at}, {at, at}, {at, at}, false},
                                        vector::Knot{{at + 10, at}, {at + 10, at}, {at + 10, at}, false},
                                        vector::Knot{{at + 10, at + 10}, {at + 10, at + 10}, {at + 10, at + 10}, false}},
                                       vector::PathOp::Combine});
  return p;
}

Document doc_with(std::vector<std::string> saved, bool work) {
  Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
  double at = 0;
  for (const std::string& name : saved) d.paths.push_back(NamedPath{name, square(at += 5), {}});
  if (work) d.work_path = square(50);
  return d;
}

Layer shape_layer(std::string_view name) {
  ShapeLayer s;
  s.path = square(20);
  return Layer::create(name, LayerContent(std::move(s)));
}

Layer masked_layer(std::string_view name) {
  Layer l = Layer::raster(name, PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  vector::VectorMask m;
  m.path = square(30);
  l.vector_mask = Shared<vector::VectorMask>(m);
  return l;
}

std::vector<std::string> names(const std::vector<PathEntry>& rows) {
  std::vector<std::string> out;
  for (const PathEntry& e : rows) out.push_back(e.name + "=" + row_key(e));
  return out;
}

// Saved paths in order, the Work Path, then the active layer's own row: a shape layer's
// path (never its vector mask), another layer's vector mask, nothing for a plain layer.
TEST(PathsPanel, RowsInDisplayOrderWithTheirKeys) {
  Document d = doc_with({"B", "A"}, true);
  Layer star = shape_layer("Star");
  star.vector_mask = Shared<vector::VectorMask>(vector::VectorMask{});
  const LayerId star_id = star.id;
  Layer masked = masked_layer("Photo");
  const LayerId masked_id = masked.id;
  Layer plain = Layer::raster("Plain", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const LayerId plain_id = plain.id;
  d.layers.push_back(std::move(star));
  d.layers.push_back(std::move(masked));
  d.layers.push_back(std::move(plain));
  EXPECT_EQ(names(path_rows(d, std::nullopt)), (std::vector<std::string>{"B=B", "A=A", "Work Path=work"}));
  EXPECT_EQ(names(path_rows(d, star_id)),
            (std::vector<std::string>{"B=B", "A=A", "Work Path=work", "Star Shape Path=layer"}));
  EXPECT_EQ(path_rows(d, star_id).back().path, square(20));
  EXPECT_EQ(names(path_rows(d, masked_id)),
            (std::vector<std::string>{"B=B", "A=A", "Work Path=work", "Photo Vector Mask=layer"}));
  EXPECT_EQ(path_rows(d, plain_id).size(), 3u);
  EXPECT_EQ(path_rows(d, LayerId{999999}).size(), 3u) << "a layer that is gone";
  // The footer's target key.
  EXPECT_EQ(target_key("", true), "work");
  EXPECT_EQ(target_key("layer", false), "work");
  EXPECT_EQ(target_key("layer", true), "layer");
  EXPECT_EQ(target_key("Gone", false), "Gone") << "kept, not checked against the rows";
}

// "Path N" starts at the number of saved paths plus one and goes up past taken names;
// "X copy N" starts at 1; both compare names byte for byte.
TEST(PathsPanel, FreeNamesForNewAndDuplicatedPaths) {
  struct Case {
    std::vector<std::string> saved;
    std::string fresh;
  };
  for (const Case& c : std::vector<Case>{{{}, "Path 1"},
                                         {{"Path 1"}, "Path 2"},
                                         {{"Path 2"}, "Path 3"},
                                         {{"A", "Path 3", "Path 4"}, "Path 5"},
                                         {{"path 2"}, "Path 2"}}) {
    SCOPED_TRACE(c.fresh);
    EXPECT_EQ(new_path_name(doc_with(c.saved, false)), c.fresh);
  }
  EXPECT_EQ(duplicate_name(doc_with({"A"}, false), "A"), "A copy 1");
  EXPECT_EQ(duplicate_name(doc_with({"A", "A copy 1", "A copy 2"}, false), "A"), "A copy 3");
  EXPECT_EQ(duplicate_name(doc_with({}, false), "Star Shape Path"), "Star Shape Path copy 1");
  // The fill colour as lower-case "#rrggbb", halves rounded up, out-of-range values clamped.
  EXPECT_EQ(hex_colour({1.0f, 0.5f, 0.0f, 1.0f}), "#ff8000");
  EXPECT_EQ(hex_colour({2.0f, -1.0f, 0.0039215689f, 0.0f}), "#ff0001");
}

// The seven footer buttons in order with the target key; the trash deletes the vector
// mask when the layer row is targeted and is no shape path.
TEST(PathsPanel, FooterButtonsAndTheTrashOfAVectorMask) {
  Document d = doc_with({"A"}, true);
  Layer masked = masked_layer("Photo");
  const LayerId masked_id = masked.id;
  Layer star = shape_layer("Star");
  const LayerId star_id = star.id;
  d.layers.push_back(std::move(masked));
  d.layers.push_back(std::move(star));
  const std::vector<FooterButton> b = footer_buttons(d, path_rows(d, std::nullopt), "A", {0, 0, 1, 1});
  std::vector<std::string> got;
  for (const FooterButton& f : b) got.push_back(std::string(f.command) + " " + json::write_compact(f.params));
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"(path.fill {"color":"#0000ff","name":"A"})",
                     R"(path.stroke {"name":"A","tool":"brush"})",
                     R"(path.toSelection {"name":"A"})",
                     R"(select.toWorkPath {"tolerance":2.0})",
                     R"(layer.vectorMask.fromPath {"name":"A"})",
                     R"(path.set {"name":"Path 2","path":{"subpaths":[]}})",
                     R"(path.delete {"name":"A"})",
                 }));
  const auto mask_trash = footer_buttons(d, path_rows(d, masked_id), "layer", {0, 0, 0, 1}).back();
  EXPECT_EQ(mask_trash.icon, "trash");
  EXPECT_EQ(mask_trash.tip, "Delete vector mask");
  EXPECT_EQ(mask_trash.command, "layer.vectorMask.delete");
  EXPECT_EQ(mask_trash.params, json::Value(json::Object{}));
  const auto shape_trash = footer_buttons(d, path_rows(d, star_id), "layer", {0, 0, 0, 1}).back();
  EXPECT_EQ(shape_trash.command, "path.delete");
  EXPECT_EQ(shape_trash.tip, "Delete path");
}

// Each row kind's menu, its commands and parameters, and Fill and Stroke Path enabled only
// while the active layer holds pixels.
TEST(PathsPanel, RowMenusAndTheirEnabling) {
  Document d = doc_with({"A"}, true);
  Layer masked = masked_layer("Photo");
  const LayerId masked_id = masked.id;
  Layer star = shape_layer("Star");
  const LayerId star_id = star.id;
  d.layers.push_back(std::move(masked));
  d.layers.push_back(std::move(star));
  auto menu = [&](const PathEntry& row, bool pixels) {
    std::vector<std::string> out;
    for (const MenuItem& m : menu_items(d, row, pixels))
      out.push_back(std::string(m.label) + (m.enabled ? "" : " (off)") + " " + std::string(m.command));
    return out;
  };
  const std::vector<PathEntry> rows = path_rows(d, masked_id);
  EXPECT_EQ(menu(rows[0], true), (std::vector<std::string>{"Make Selection path.toSelection", "Fill Path path.fill",
                                                           "Stroke Path path.stroke", "Duplicate Path path.set",
                                                           "Delete Path path.delete"}));
  EXPECT_EQ(menu(rows[1], false),
            (std::vector<std::string>{"Make Selection path.toSelection", "Fill Path (off) path.fill",
                                      "Stroke Path (off) path.stroke", "Save Path path.rename",
                                      "Delete Path path.delete"}));
  EXPECT_EQ(menu(rows[2], true), (std::vector<std::string>{"Make Selection path.toSelection", "Fill Path path.fill",
                                                           "Stroke Path path.stroke", "Duplicate Path path.set",
                                                           "Delete Vector Mask layer.vectorMask.delete"}));
  const PathEntry shape_row = path_rows(d, star_id).back();
  EXPECT_EQ(menu(shape_row, true), (std::vector<std::string>{"Make Selection path.toSelection", "Fill Path path.fill",
                                                             "Stroke Path path.stroke", "Duplicate Path path.set"}));
  // Save Path names the next free "Path N"; Duplicate Path sends the row's path.
  EXPECT_EQ(json::write_compact(menu_items(d, rows[1], true)[3].params), R"({"name":"work","to":"Path 2"})");
  const MenuItem dup = menu_items(d, shape_row, true)[3];
  EXPECT_EQ(*dup.params.find("name"), json::Value("Star Shape Path copy 1"));
  EXPECT_EQ(*dup.params.find("path"), vector_cmds::path_json(square(20)));
}

// The selected row steers the path commands: active_path_name falls back to the Work Path,
// then the layer row; with_active_path adds a saved path or the Work Path (never the layer
// row) to a new fill or adjustment layer run without a "path", and nothing elsewhere.
TEST(PathsPanel, TheSelectedRowSteersPathCommands) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  EXPECT_EQ(active_path_name(*app), std::nullopt) << "no document";
  EXPECT_EQ(with_active_path(*app, "layer.newFillLayer.solidColor", json::Object{}), json::Value(json::Object{}));
  Session& s = *app->session;
  Document d = doc_with({"A"}, true);
  Layer masked = masked_layer("Photo");
  const LayerId masked_id = masked.id;
  d.layers.push_back(std::move(masked));
  s.docs.push_back(DocState::create(std::move(d), std::nullopt));
  s.active = 0;
  s.docs[0].active_layer = masked_id;
  struct Case {
    std::string selected;
    std::optional<std::string> active;  // active_path_name
    std::string fill_layer;             // the parameters with_active_path gives {"x": 1}
  };
  for (const Case& c : std::vector<Case>{{"A", "A", R"({"path":"A","x":1})"},
                                         {"work", "work", R"({"path":"work","x":1})"},
                                         {"layer", "layer", R"({"x":1})"},
                                         {"", "work", R"({"x":1})"},
                                         {"Gone", "work", R"({"x":1})"}}) {
    SCOPED_TRACE(c.selected);
    app->ui.paths_selection = c.selected;
    EXPECT_EQ(active_path_name(*app), c.active);
    for (const char* id : {"layer.newFillLayer.solidColor", "layer.newAdjustmentLayer.levels"})
      EXPECT_EQ(json::write_compact(with_active_path(*app, id, json::Object{{"x", 1}})), c.fill_layer) << id;
    EXPECT_EQ(json::write_compact(with_active_path(*app, "path.fill", json::Object{{"x", 1}})), R"({"x":1})");
    EXPECT_EQ(json::write_compact(
                  with_active_path(*app, "layer.newFillLayer.solidColor", json::Object{{"path", "B"}})),
              R"({"path":"B"})")
        << "a given path is kept";
  }
  // Parameters that are not an object become one with the path.
  app->ui.paths_selection = "A";
  EXPECT_EQ(json::write_compact(with_active_path(*app, "layer.newFillLayer.solidColor", json::Value())),
            R"({"path":"A"})");
  // Without a Work Path the layer row answers, and with no row at all nothing does.
  Document bare = doc_with({}, false);
  s.docs[0] = DocState::create(std::move(bare), std::nullopt);
  app->ui.paths_selection.clear();
  EXPECT_EQ(active_path_name(*app), std::nullopt);
  app->ui.paths_selection = "work";
  EXPECT_EQ(json::write_compact(with_active_path(*app, "layer.newFillLayer.solidColor", json::Object{})), "{}")
      << "no Work Path to name";
}

}  // namespace
}  // namespace brevanto::interface::paths_panel
