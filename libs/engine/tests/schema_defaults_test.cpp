// The defaults a command's summary shows are the ones it takes: for every adjustment and
// filter row, giving each shown default explicitly does exactly what leaving every key
// out does. (The adjustment kinds' schemas state their defaults beside the readers that
// take them, commands::Setting<T>, so the two could drift apart unseen.)
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace {

// A small document with a few distinct colours, so that a default that matters shows.
std::unique_ptr<Session> defaults_probe() {
  auto s = std::make_unique<Session>();
  Document d = Document::create("probe", 6, 4, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", layer_builders::kRgba8);
  Surface& px = l.content.get<Surface>();
  const std::array<float, 4> colours[] = {{0.9f, 0.1f, 0.2f, 1}, {0.2f, 0.6f, 1.0f, 1}, {0.5f, 0.5f, 0.5f, 1},
                                          {0.05f, 0.3f, 0.1f, 1}, {1, 1, 0.8f, 1},        {0.7f, 0.2f, 0.9f, 0.5f}};
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 6; ++x) px.write_pixel(x, y, colours[(x + 2 * y) % 6]);
  d.layers.push_back(std::move(l));
  s->add_document(std::move(d));
  return s;
}

bool defaults_checked(std::string_view id) {
  return id.starts_with("image.adjustments.") || id.starts_with("layer.newAdjustmentLayer.") ||
         id.starts_with("filter.");
}

TEST(SchemaDefaults, EveryShownDefaultIsTheOneTheCommandTakes) {
  std::size_t compared = 0;
  for (const CommandSpec& spec : registry().specs) {
    if (!defaults_checked(spec.id) || spec.schema == nullptr) continue;
    json::Object shown;
    for (const commands::ParamField& f : spec.schema->fields) {
      if (f.default_text.empty()) continue;
      // Defaults written as words of the summary rather than JSON (such as "foreground")
      // are not values a caller can pass back.
      if (auto v = json::parse(f.default_text)) shown[std::string(f.name)] = std::move(*v);
    }
    if (shown.empty()) continue;
    SCOPED_TRACE(std::string(spec.id) + " " + json::write_compact(json::Value(shown)));
    // Both runs on the same document, the first undone before the second.
    const auto s = defaults_probe();
    const std::size_t steps = s->active_state()->history.undo_.size();
    auto a = s->execute(spec.id, json::Value(json::Object{}));
    const std::shared_ptr<const Document> left_out = s->active_state()->doc;
    // A run at the defaults that changed nothing recorded no step to undo.
    if (a && s->active_state()->history.undo_.size() > steps) ASSERT_TRUE(s->undo());
    auto b = s->execute(spec.id, json::Value(shown));
    ASSERT_EQ(a.has_value(), b.has_value()) << (a ? b.error().message() : a.error().message());
    if (!a) {
      EXPECT_EQ(a.error().message(), b.error().message());
      continue;
    }
    ++compared;
    // A new adjustment layer gets a new id each time; everything else must be equal.
    Document given = *s->active_state()->doc;
    ASSERT_EQ(given.layers.size(), left_out->layers.size());
    for (std::size_t i = 0; i < given.layers.size(); ++i) given.layers[i].id = left_out->layers[i].id;
    // The lens filters also report their run's milliseconds and echo the parameters they
    // were given in the form they store.
    for (json::Value* r : {&*a, &*b})
      if (json::Object* o = r->if_object()) {
        o->erase("layer");
        o->erase("ms");
        o->erase("params");
      }
    EXPECT_EQ(json::write_compact(*a), json::write_compact(*b));
    EXPECT_TRUE(edit_checks::same_document(*left_out, given));
  }
  EXPECT_GT(compared, 40u);
}

}  // namespace
}  // namespace brevanto
