// Layers dragged to another document: which layers a row drag carries and its label, and
// the parameters of the one "layer.copyToDocument" a drop sends (in place or centred on a
// tab, at the pointer or by the drag's offset on a canvas, nothing onto the source itself);
// a drop through the command road copies the layers into the target.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/host.hpp"
#include "interface/layer_transfer/layer_transfer.hpp"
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

}  // namespace
}  // namespace brevanto::interface
