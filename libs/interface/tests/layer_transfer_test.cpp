// Layers dragged to another document: which layers a row drag carries and its label, and
// the parameters of the one "layer.copyToDocument" a drop sends (in place or centred on a
// tab, at the pointer or by the drag's offset on a canvas, nothing onto the source itself);
// a drop through the command road copies the layers into the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/move/move_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/panels/layers/layer_transfer.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/tools/move/move_state.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace {

namespace lt = layer_transfer;

Document doc(const char* name, std::uint32_t w, std::uint32_t h, int layers) {
  Document d = Document::create(name, w, h, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  for (int i = 0; i < layers; ++i) d.layers.push_back(Layer::raster("L" + std::to_string(i), f));
  return d;
}

struct Rig {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  Rig() {
    app->background_jobs = false;
    app->session->add_document(doc("A", 64, 48, 4));
    app->session->add_document(doc("B", 64, 48, 1));
    app->session->add_document(doc("C", 32, 32, 1));
    (void)app->session->set_active(0);
  }
  DocState& a() { return app->session->docs[0]; }
  LayerId layer(std::size_t i) { return a().doc->layers[i].id; }
};

TEST(LayerTransfer, ARowDragCarriesItsLayerOrTheSelectionWithItsLabel) {
  Rig r;
  DocState& st = r.a();
  st.active_layer = r.layer(3);
  st.selected = {r.layer(1), r.layer(3), r.layer(2)};
  // An unselected row: that layer alone, named.
  ASSERT_TRUE(lt::begin(*r.app, r.ctx, r.layer(0), std::nullopt));
  auto t = lt::get(r.ctx);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->layers, (std::vector<LayerId>{r.layer(0)}));
  EXPECT_EQ(t->label, "L0");
  EXPECT_EQ(t->source, st.doc->id);
  // The active layer of three selected: all three, in tree order.
  ASSERT_TRUE(lt::begin(*r.app, r.ctx, r.layer(3), std::nullopt));
  t = lt::get(r.ctx);
  EXPECT_EQ(t->layers.size(), 3u);
  EXPECT_EQ(t->label, "3 layers");
  // Another selected layer while the active one is selected: the selection too.
  ASSERT_TRUE(lt::begin(*r.app, r.ctx, r.layer(1), std::nullopt));
  EXPECT_EQ(lt::get(r.ctx)->layers.size(), 3u);
  lt::clear(r.ctx);
  EXPECT_FALSE(lt::get(r.ctx).has_value());
}

TEST(LayerTransfer, DropParametersFollowTheTargetAndThePointer) {
  Rig r;
  lt::Transfer t{std::nullopt, {r.layer(2)}, "L2", r.a().doc->id};
  const auto text = [](const std::optional<json::Value>& v) { return v ? json::write_compact(*v) : std::string("none"); };
  const std::string layer = std::to_string(r.layer(2).value);
  // On a tab: in place between canvases of one size, centred between different ones.
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 1, std::nullopt, false)),
            R"({"center":false,"document":1,"layers":[)" + layer + R"(],"source":0})");
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 2, std::nullopt, false)),
            R"({"center":true,"document":2,"layers":[)" + layer + R"(],"source":0})");
  // Onto the source itself or a document not open: nothing.
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 0, std::nullopt, false)), "none");
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 7, std::nullopt, false)), "none");
  // On a canvas: at the pointer, or with Shift centred; a Move drag keeps its offset.
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 1, std::array<double, 2>{10.5, 3.0}, false)),
            R"({"at":[10.5,3.0],"document":1,"layers":[)" + layer + R"(],"source":0})");
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 2, std::array<double, 2>{10.5, 3.0}, true)),
            R"({"center":true,"document":2,"layers":[)" + layer + R"(],"source":0})");
  t.origin = std::array<double, 2>{100.4, 50.6};
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 1, std::array<double, 2>{300.0, 75.2}, false)),
            R"({"document":1,"layers":[)" + layer + R"(],"offset":[200,25],"source":0})");
  // A source closed during the drag: nothing.
  t.source = DocId{};
  EXPECT_EQ(text(lt::drop_params(*r.app, t, 1, std::nullopt, false)), "none");
}

TEST(LayerTransfer, ADropCopiesTheLayersIntoTheTargetOnce) {
  Rig r;
  ASSERT_TRUE(lt::begin(*r.app, r.ctx, r.layer(2), std::nullopt));
  const std::size_t before = r.app->session->docs[1].doc->layers.size();
  lt::drop(*r.app, r.ctx, 1, std::nullopt);
  EXPECT_FALSE(lt::get(r.ctx).has_value()) << "disarmed";
  ASSERT_EQ(r.app->session->docs[1].doc->layers.size(), before + 1) << r.app->ui.status;
  EXPECT_EQ(r.app->session->docs[1].doc->layers.back().name, "L2");
  // Nothing armed: a second drop copies nothing.
  lt::drop(*r.app, r.ctx, 1, std::nullopt);
  EXPECT_EQ(r.app->session->docs[1].doc->layers.size(), before + 1);
}

// A Move-tool drag of layers started at (100.4, 50.6) in A and carried onto B's tab: the
// canvas gesture ends, the transfer carries the active layer from the drag's start, and a
// drop at (300.0, 75.2) in B moves the copy by the pointer's travel.
TEST(LayerTransfer, AMoveDragReachingAnotherTabBecomesATransfer) {
  Rig r;
  r.app->ui.tool = Tool::Move;
  r.a().active_layer = r.layer(1);
  r.a().selected = {r.layer(1)};
  canvas::ToolInput& ti = r.app->canvas.tools;
  // Not while no drag is live, nor over the source's own tab.
  EXPECT_FALSE(lt::move_drag_transferable(*r.app));
  canvas::Drag drag;
  drag.tool = Tool::Move;
  drag.kind = canvas::DragKind::ToolDrag;
  drag.start = {100.4, 50.6};
  ti.drag = drag;
  EXPECT_TRUE(lt::move_drag_transferable(*r.app));
  lt::over_tab(*r.app, r.ctx, 0);
  EXPECT_FALSE(lt::get(r.ctx).has_value());
  EXPECT_TRUE(ti.drag.has_value());
  // A selection or a pixel drag keeps the gesture on the canvas.
  ti.drag->kind = canvas::DragKind::Pixels;
  EXPECT_FALSE(lt::move_drag_transferable(*r.app));
  ti.drag->kind = canvas::DragKind::ToolDrag;
  lt::over_tab(*r.app, r.ctx, 1);
  EXPECT_FALSE(ti.drag.has_value()) << "the canvas gesture ended";
  const std::optional<lt::Transfer> t = lt::get(r.ctx);
  ASSERT_TRUE(t.has_value());
  ASSERT_TRUE(t->origin.has_value());
  EXPECT_EQ(*t->origin, (std::array<double, 2>{100.4, 50.6}));
  EXPECT_EQ(t->layers, std::vector<LayerId>{r.layer(1)});
  EXPECT_EQ(r.app->session->active, std::optional<std::size_t>(1)) << "the tab's document comes forward";
  const std::optional<json::Value> p = lt::drop_params(*r.app, *t, 1, std::array<double, 2>{300.0, 75.2}, false);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(json::write_compact(*p->find("offset")), "[200,25]");
  const std::size_t before = r.app->session->docs[1].doc->layers.size();
  lt::drop(*r.app, r.ctx, 1, std::array<double, 2>{300.0, 75.2});
  ASSERT_EQ(r.app->session->docs[1].doc->layers.size(), before + 1) << r.app->ui.status;
  EXPECT_EQ(r.app->session->docs[1].doc->layers.back().name, "L1");
}

// An Alt-drag duplicated the layer at its press; once the drag becomes a transfer the
// duplicate goes from the source. While it is the last step one undo takes it back; when
// another edit followed it, that edit stays and the duplicate goes by its id.
TEST(LayerTransfer, TheAltDuplicateGoesWithoutTakingAnotherEdit) {
  for (const bool edit_after : {false, true}) {
    SCOPED_TRACE(edit_after ? "an edit after the duplicate" : "the duplicate last");
    Rig r;
    r.app->ui.tool = Tool::Move;
    r.a().active_layer = r.layer(1);
    r.a().selected = {r.layer(1)};
    canvas::ToolInput& ti = r.app->canvas.tools;
    std::vector<LayerId> had;
    for (const Layer& l : r.a().doc->layers) had.push_back(l.id);
    const std::vector<std::string> steps_at_press = r.a().history.entries();
    const auto [ok, steps_before] = canvas::move_mods::duplicate(*r.app);
    ASSERT_TRUE(ok) << r.app->ui.status;
    canvas::move_ui::state_of(ti).drag.duplicated = true;
    canvas::move_ui::state_of(ti).drag.undo_before = steps_before;
    canvas::move_ui::state_of(ti).drag.revision_after = r.a().revision;
    for (const Layer& l : r.a().doc->layers)
      if (std::find(had.begin(), had.end(), l.id) == had.end()) canvas::move_ui::state_of(ti).drag.copies.push_back(l.id);
    ASSERT_EQ(canvas::move_ui::state_of(ti).drag.copies.size(), 1u);
    ASSERT_EQ(r.a().doc->layers.size(), 5u);
    if (edit_after)
      ASSERT_TRUE(r.app->run("layer.setProps", json::Object{{"layer", r.layer(0).value}, {"opacity", 0.5}}));
    canvas::Drag drag;
    drag.tool = Tool::Move;
    drag.kind = canvas::DragKind::ToolDrag;
    drag.start = {10.0, 10.0};
    ti.drag = drag;
    const LayerId copy = canvas::move_ui::state_of(ti).drag.copies.front();
    lt::over_tab(*r.app, r.ctx, 1);
    const DocState& a = r.app->session->docs[0];
    EXPECT_EQ(a.doc->layers.size(), 4u) << "the duplicate is gone";
    EXPECT_EQ(a.doc->layer(copy), nullptr);
    EXPECT_FLOAT_EQ(a.doc->layers[0].opacity, edit_after ? 0.5f : 1.0f) << "the other edit stays";
    if (!edit_after) {
      // Taken back, the duplicate leaves no step to redo: the history reads as before the drag.
      EXPECT_EQ(a.history.entries(), steps_at_press);
      EXPECT_TRUE(a.history.redo_.empty()) << "no \"Duplicate Layer\" to redo";
    }
    ASSERT_TRUE(lt::get(r.ctx).has_value());
    EXPECT_FALSE(canvas::move_ui::state_of(ti).drag.duplicated) << "the modifier state is reset";
  }
}

}  // namespace
}  // namespace brevanto::interface
