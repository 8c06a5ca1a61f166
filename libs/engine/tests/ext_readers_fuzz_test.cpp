// Deterministic mutation test of the readers of outside parameters added beside the
// filter runner: the extended filter readers, their lists and colours, the choice-list
// validation, Relight's and Color to Alpha's checks, and the adjustment readers (every
// kind, Color Lookup's and Selective Color's own) with to_params over what they read.
// Values of every JSON type, odd numbers, words of the readers and nesting far deeper
// than any reader looks: each answers a value or an error, never a crash or a sanitizer
// report. Sized by the test scale.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/filter/filters_ext.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
namespace ext_readers_fuzz_test {

using Rng = std::mt19937_64;

json::Value mutated(Rng& rng, int depth);

json::Value deep(int levels) {
  json::Value v = json::Value(1.5);
  for (int i = 0; i < levels; ++i) v = json::Value(json::Array{std::move(v)});
  return v;
}

json::Value scalar(Rng& rng) {
  static constexpr double kNumbers[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -7.5, 1e39, -1e39, 1e308, -1e308,
                                        3.4e38, 4294967296.0, 4294967297.0, 9.3e18, -9.3e18, 255.0, 1e-45};
  static constexpr std::string_view kWords[] = {"", "#ff8000", "#+f+f+f", "##00ff00", "#0f0", "none", "warm",
                                                "tetrahedral", "relative", "reds", "fromLeft", "pyramids",
                                                "layerMask", "infinite", "\xc3\xa9\xc3\xa9\xc3\xa9", "#\xff\xfe\xfd\xfc\xfb\xfa"};
  switch (rng() % 6) {
    case 0: return json::Value();
    case 1: return json::Value(rng() % 2 == 0);
    case 2: return json::Value(kNumbers[rng() % std::size(kNumbers)]);
    case 3: return json::Value(static_cast<std::int64_t>(rng()));
    case 4: return json::Value(static_cast<std::uint64_t>(rng()));
    default: return json::Value(std::string(kWords[rng() % std::size(kWords)]));
  }
}

json::Value mutated(Rng& rng, int depth) {
  const std::uint64_t pick = rng() % 10;
  if (depth > 3 || pick < 5) return scalar(rng);
  if (pick == 9) return deep(static_cast<int>(rng() % 200));
  if (pick < 8) {
    json::Array a;
    for (std::uint64_t n = rng() % 6; n > 0; --n) a.push_back(mutated(rng, depth + 1));
    return json::Value(std::move(a));
  }
  json::Object o;
  static constexpr std::string_view kInner[] = {"x", "y", "kind", "color", "points", "blur", "angle", "speed", "spot"};
  for (std::uint64_t n = rng() % 4; n > 0; --n) o.emplace(std::string(kInner[rng() % std::size(kInner)]), mutated(rng, depth + 1));
  return json::Value(std::move(o));
}

json::Value random_params(Rng& rng, const std::vector<std::string>& keys) {
  if (rng() % 12 == 0) return mutated(rng, 0);
  json::Object o;
  for (const std::string& k : keys)
    if (rng() % 3 == 0) o[k] = mutated(rng, 0);
  return json::Value(std::move(o));
}

TEST(ExtReadersFuzz, EveryReaderAnswersAValueOrAnError) {
  Rng rng(7902);
  const std::size_t rounds = brevanto::testing::scaled(400, 40);
  std::vector<const CommandSpec*> rows;
  for (const CommandSpec& spec : registry().specs)
    if (spec.id.starts_with("filter.") && spec.id != "filter.lastFilter" && !filters::preset(spec.id) &&
        spec.id != "filter.blur.average" && spec.id != "filter.render.clouds" &&
        spec.id != "filter.render.differenceClouds" &&  // the extra edit family's, in their own frame
        spec.id != "filter.render.flame" && spec.id != "filter.render.pictureFrame" &&
        spec.id != "filter.render.tree" &&  // the Render generators, which draw primitives
        spec.id != "filter.liquify" &&      // the distortion runner's, with a reader of its own
        spec.id != "filter.lensCorrection" &&  // the lens runner's, with a reader of its own
        spec.id != "filter.adaptiveWideAngle" && spec.id != "filter.cameraRaw" &&
        spec.id != "filter.vanishingPoint" &&  // an edit with a reader of its own
        spec.id != "filter.convertForSmartFilters")  // the smart-object conversion, no filter
      rows.push_back(&spec);
  const std::vector<std::string> extra{"lights", "pins", "paths", "kernel", "color", "points", "layer",
                                       "target", "lightZ", "radius", "lut", "data", "fileName", "tetrahedral",
                                       "interpolation", "dither", "method", "relative", "colors", "cyan",
                                       "black", "reds", "blacks", "stops", "gray", "levels"};
  for (std::size_t round = 0; round < rounds; ++round) {
    const CommandSpec& spec = *rows[rng() % rows.size()];
    std::vector<std::string> keys = extra;
    if (spec.schema != nullptr)
      for (const auto& f : spec.schema->fields) keys.emplace_back(f.name);
    const json::Value params = random_params(rng, keys);
    SCOPED_TRACE(std::string(spec.id) + " " + json::write_compact(params));
    // A known id always reads; validation and the list readers answer without failing.
    ASSERT_TRUE(filters::params_for(spec.id, params));
    (void)filters::validation::validate_params(spec.id, params);
    (void)filters_ext::list<Light>(params);
    (void)filters_ext::list<IrisPin>(params);
    (void)filters_ext::list<SpinPin>(params);
    (void)filters_ext::list<BlurPath>(params);
    (void)filters_ext::colour(params, "color", {0, 0, 0, 1});
    (void)filters_ext::relight_num(params, "radius", 1, 0, 2);
    // The adjustment readers: every kind, and what they read written back.
    const std::string_view kind = adjust_params::kKindIds[rng() % std::size(adjust_params::kKindIds)];
    auto a = adjust_params::from_params(kind, params, std::nullopt, ColorMode::Rgb);
    if (a) (void)adjust_params::to_params(*a);
    (void)adjust_cmds::lookup_from_params(params, nullptr, std::vector<std::string>{});
    (void)adjust_cmds::selective_from_params(params, nullptr);
    (void)adjust_params::user_keys(params);
  }
}

}  // namespace ext_readers_fuzz_test
}  // namespace brevanto
