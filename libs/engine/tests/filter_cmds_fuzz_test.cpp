// Bad input straight into the filter runner and the parameter readers, past dispatch
// (as Last Filter and the smart-filter steps reach them): parameters of every JSON type,
// huge, negative and fractional numbers, unknown ids and keys, on documents in every
// colour mode and depth, 0 x 0 and 1 x 1 canvases, smart objects without pixels and
// targets that do not exist. Each call answers a value or an error; an error leaves the
// session's documents, histories and revisions as they were. The random stream has a
// fixed seed; the number of rounds follows the test scale.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace filter_cmds_fuzz_test {

using Rng = std::mt19937_64;
using edit_checks::expect_unchanged;
using edit_checks::snapshot;

// The documents: every mode at a depth, an empty and a one-pixel canvas, a smart object
// without pixels.
void add_document(Session& s, std::size_t which) {
  struct Kind {
    ColorMode mode;
    SampleType depth;
    std::uint32_t w, h;
  };
  constexpr Kind kKinds[] = {
      {ColorMode::Rgb, SampleType::U8, 40, 30},      {ColorMode::Grayscale, SampleType::U16, 20, 20},
      {ColorMode::Cmyk, SampleType::U8, 17, 9},      {ColorMode::Lab, SampleType::F32, 12, 12},
      {ColorMode::Rgb, SampleType::F32, 1, 1},       {ColorMode::Rgb, SampleType::U8, 0, 0},
      {ColorMode::Multichannel, SampleType::U8, 8, 8},
  };
  if (which == std::size(kKinds)) {
    Document d = Document::create("smart", 8, 8, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::create("S", LayerContent(SmartObject{})));
    s.add_document(std::move(d));
    return;
  }
  const Kind& k = kKinds[which % std::size(kKinds)];
  Document d = Document::with_background("fuzz", k.w, k.h, k.mode, k.depth,
                                         Color{ColorMode::Rgb, {0.3f, 0.6f, 0.9f, 0}, 1});
  Layer l = Layer::raster("L", layer_pixel_format(d));
  Surface& px = l.content.get<Surface>();
  std::vector<float> sample(px.channels(), 0.7f);
  if (k.w > 0 && k.h > 0) px.write_pixel(0, 0, sample);
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}
constexpr std::size_t kDocuments = 8;

json::Value random_value(Rng& rng, int depth = 0) {
  static constexpr double kNumbers[] = {0.0,   -0.0,  1.0,  -1.0, 0.5,   2.5,    -2.5,   1e12, -1e12,
                                        1e308, -1e308, 3e38, 4e38, 1e-300, 4294967295.0, 4294967296.0,
                                        2147483648.0, 1000.0, 0.1, 0.05};
  switch (rng() % 9) {
    case 0:
      return json::Value();
    case 1:
      return json::Value(rng() % 2 == 0);
    case 2:
      return json::Value(kNumbers[rng() % std::size(kNumbers)]);
    case 3:
      return json::Value(static_cast<std::int64_t>(rng()));
    case 4:
      return json::Value(static_cast<std::uint64_t>(rng()));
    case 5: {
      static constexpr std::string_view kWords[] = {"", "zoom", "roundness", "transparent", "repeat",
                                                    "mask", "quickMask", "gaussian", "ZOOM", "5"};
      return json::Value(std::string(kWords[rng() % std::size(kWords)]));
    }
    case 6: {
      json::Array a;
      if (depth < 2)
        for (std::uint64_t n = rng() % 3; n > 0; --n) a.push_back(random_value(rng, depth + 1));
      return json::Value(std::move(a));
    }
    case 7: {
      json::Object o;
      if (depth < 2) o.emplace("channel", random_value(rng, depth + 1));
      return json::Value(std::move(o));
    }
    default:
      return json::Value(static_cast<double>(static_cast<std::int32_t>(rng() % 2001) - 1000) / 4);
  }
}

json::Value random_params(Rng& rng, const CommandSpec& spec) {
  if (rng() % 10 == 0) return random_value(rng);  // not an object at all
  json::Object o;
  std::vector<std::string> keys{"layer", "target", "coalesce", "bogus"};
  if (spec.schema != nullptr)
    for (const auto& f : spec.schema->fields) keys.emplace_back(f.name);
  for (const std::string& k : keys)
    if (rng() % 2 == 0) o[k] = random_value(rng);
  return json::Value(std::move(o));
}

// The Filter menu rows of the extra edit family (Average, Clouds, Difference Clouds), which
// run in their own region frame, and the Render generators (Flame, Picture Frame, Tree),
// which draw their primitives, Liquify, which the distortion runner applies, Lens
// Correction, Adaptive Wide Angle and the Riveza Voz Filter, which the lens runner applies, Dudivavoz
// Ezada, an edit of its own, and Convert for Smart Filters, the smart-object conversion: not
// the filter runner (the registry-wide fuzz test drives them).
bool extra_cmds_filter(std::string_view id) {
  return id == "filter.blur.average" || id == "filter.render.clouds" || id == "filter.render.differenceClouds" ||
         id == "filter.render.flame" || id == "filter.render.pictureFrame" || id == "filter.render.tree" ||
         id == "filter.liquify" || id == "filter.lensCorrection" || id == "filter.adaptiveWideAngle" || id == "filter.cameraRaw" ||
         id == "filter.vanishingPoint" ||
         id == "filter.convertForSmartFilters";
}

TEST(FilterCmdsFuzz, TheRunnerAndTheReadersAnswerValuesOrErrors) {
  Rng rng(7801);
  const auto rounds = static_cast<int>(brevanto::testing::scaled(60, 8));
  std::vector<const CommandSpec*> filters_rows;
  for (const CommandSpec& spec : registry().specs)
    if (spec.id.starts_with("filter.") && !extra_cmds_filter(spec.id)) filters_rows.push_back(&spec);
  // the core table, the extended table, Color to Alpha, the Filter Gallery and its 47 effects
  ASSERT_EQ(filters_rows.size(), 112u);
  for (std::size_t doc = 0; doc < kDocuments; ++doc) {
    for (int round = 0; round < rounds; ++round) {
      const CommandSpec& spec = *filters_rows[rng() % filters_rows.size()];
      const json::Value params = random_params(rng, spec);
      SCOPED_TRACE(std::string(spec.id) + " " + json::write_compact(params));
      // The readers alone never fail for a known id and know no other.
      EXPECT_EQ(filters::params_for(spec.id, params).has_value(), spec.id != "filter.lastFilter");
      EXPECT_FALSE(filters::params_for("filter.unknown." + std::to_string(round), params));
      Session s;
      add_document(s, doc);
      const auto before = snapshot(s);
      auto r = filters::run_filter(s, rng() % 8 == 0 ? "filter.nothing.here" : spec.id, params);
      if (!r) {
        EXPECT_FALSE(r.error().message().empty());
        expect_unchanged(s, before);
      }
    }
  }
}

}  // namespace filter_cmds_fuzz_test
}  // namespace brevanto
