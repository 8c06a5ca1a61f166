// An application with one open 400 x 200 document holding an empty pixel layer (resolution as asked) for the type tool's
// tests: every command the interface sends is recorded as (id, compact parameters) on its
// way to the real engine, and text layers are made with the engine's own "type.create".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/type_state.hpp"
#include "text/engine.hpp"
#include "text/layout/layout.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::interface::type_rig {

struct Sent {
  std::string id;
  json::Value params;
};

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<Sent> sent;

  explicit Rig(float resolution = 72.0f) {
    (void)text::shared();  // the engine ready before the first layout
    app = create_app(std::make_unique<Session>(), Services{}, {});
    Document d = Document::create("D", 400, 200, ColorMode::Rgb, SampleType::U8);
    d.resolution = resolution;
    Layer background = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    const LayerId bg = background.id;
    d.layers.push_back(std::move(background));
    app->session->add_document(std::move(d));
    EXPECT_TRUE(app->session->select_layer(bg));
    app->session->edit_prefs([](prefs::Preferences& p) { p.type.fill_new_type_layers_with_placeholder = false; });
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.push_back({std::string(id), p});
      return std::nullopt;
    };
  }

  DocState& state() { return *app->session->active_state(); }
  const Document& doc() { return *state().doc; }
  std::size_t steps() { return state().history.undo_.size(); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.id);
    return out;
  }

  // A point text layer made by "type.create" (size 24 points unless given), recorded
  // commands cleared.
  LayerId point_text(std::string text, double x, double y, double size = 24.0, json::Object extra = {}) {
    json::Object p{{"text", std::move(text)}, {"x", x}, {"y", y}, {"size", size}};
    for (auto& [k, v] : extra) p.insert_or_assign(k, v);
    const CommandResult r = app->run("type.create", json::Value(std::move(p)));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    sent.clear();
    return LayerId{r ? *r->find("layer")->if_number()->as_u64() : 0};
  }
  LayerId box_text(std::string text, double x, double y, double w, double h) {
    const CommandResult r = app->run(
        "type.create", json::Object{{"text", std::move(text)}, {"box", json::Array{x, y, w, h}}, {"size", 24.0}});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    sent.clear();
    return LayerId{r ? *r->find("layer")->if_number()->as_u64() : 0};
  }

  const TextLayer& text(LayerId id) { return doc().layer(id)->content.get<LayerContent::Text>(); }

  // The document point at the middle of character `i`'s cluster on its line (horizontal
  // text), from the engine's own layout.
  std::array<double, 2> at_char(LayerId id, std::size_t i) {
    const auto lo = type_tool::layout(*app, id);
    EXPECT_TRUE(lo.has_value());
    const std::size_t b = text::layout::byte_index(lo->text, i);
    for (const auto& c : lo->layout->clusters)
      if (c.start == b) {
        const auto& line = lo->layout->lines[c.line];
        const brevanto::Point p =
            lo->affine.apply({c.x + c.advance * 0.25, double(line.baseline) - line.ascent * 0.5});
        return {p.x, p.y};
      }
    ADD_FAILURE() << "no cluster at character " << i;
    return {0.0, 0.0};
  }
};

}  // namespace brevanto::interface::type_rig
