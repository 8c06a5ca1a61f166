// A walk over every filter the registry holds: each row of the Filter menu that runs on
// the filter driver has a parameter record whose schema gives the row's summary, fields
// whose values dispatch checks by the record's rules, settings at its defaults with a
// halo, and a routine or the named "not in this build" refusal. A filter added without
// one of these fails here, whatever family registered it. And every filter kind is one
// descriptor, declared in its own file: in the slot of its kind, with a halo and the name
// of its routine, and run by a registered command (the kinds no command runs yet named).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace filter_walk_test {

// The rows of the Filter menu that are not filters of the driver: Last Filter reruns
// another, and these compute their pixels by their own routines.
const std::set<std::string_view> kNotDriverFilters = {
    "filter.lastFilter", "filter.blur.average", "filter.render.clouds",
    "filter.render.differenceClouds", "filter.render.flame", "filter.render.pictureFrame", "filter.render.tree",
    "filter.liquify",  // the distortion runner's
    "filter.lensCorrection", "filter.adaptiveWideAngle", "filter.cameraRaw",  // the lens runner's
    "filter.vanishingPoint",  // an edit of its own
    "filter.convertForSmartFilters",  // makes a smart object, changes no pixels
    "plugin.install"};        // installs a plug-in, changes no pixels

bool in_filter_menu(const CommandSpec& spec) {
  return !spec.menu.empty() && spec.menu.front() == "Filter";
}

// An 8 x 8 document with one pixel layer, active.
void add_fixture(Session& s) {
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  s.add_document(std::move(d));
  DocState& st = *s.active_state();
  st.active_layer = st.doc->layers[0].id;
}

json::Value one_member(std::string_view key, json::Value v) {
  return json::Value(json::Object{{std::string(key), std::move(v)}});
}

TEST(FilterWalk, EveryFilterHasARecordRulesAHaloAndARoutine) {
  std::size_t filters_seen = 0;
  for (const CommandSpec& spec : registry().specs) {
    if (!in_filter_menu(spec) || kNotDriverFilters.contains(spec.id)) continue;
    SCOPED_TRACE(std::string(spec.id));
    ++filters_seen;
    // A record, and the row's summary is the one its schema makes.
    ASSERT_NE(spec.schema, nullptr);
    EXPECT_EQ(spec.params, spec.schema->summary);
    EXPECT_EQ(spec.schema->summary, commands::summary_text(*spec.schema));
    // Its parameters are checked by its record's rules: before the handler runs, or (a row
    // without either trait) by its handler, with its own messages.
    const bool by_dispatch = spec.has(kStrictParams) || spec.has(kChoiceParams);
    if (!by_dispatch) {
      for (const commands::ParamField& field : spec.schema->fields) {
        if (field.kind != commands::ParamField::Kind::Number) continue;
        SCOPED_TRACE(std::string(field.name));
        ASSERT_TRUE(field.min && field.max);
        Session s;
        add_fixture(s);
        auto r = s.execute(spec.id, one_member(field.name, json::Value(*field.max + 1)));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find(std::string(field.name)), std::string::npos) << r.error().message();
      }
    }
    for (const commands::ParamField& field : spec.schema->fields) {
      if (!by_dispatch) break;
      SCOPED_TRACE(std::string(field.name));
      switch (field.kind) {
        case commands::ParamField::Kind::Words: {
          ASSERT_FALSE(field.words.empty());
          EXPECT_FALSE(filters::validation::validate_params(spec.id, one_member(field.name, json::Value(field.words.front()))));
          auto refused = filters::validation::validate_params(spec.id, one_member(field.name, json::Value("noSuchWord")));
          ASSERT_TRUE(refused);
          EXPECT_NE(refused->message().find("`" + std::string(field.name) + "` must be one of "), std::string::npos)
              << refused->message();
          break;
        }
        case commands::ParamField::Kind::Number:
        case commands::ParamField::Kind::I32: {
          // Every number states its range; a strict row refuses a value beyond it.
          ASSERT_TRUE(field.min && field.max);
          EXPECT_LE(*field.min, *field.max);
          if (!spec.has(kStrictParams) || !std::isfinite(*field.max * 2)) break;
          const double beyond = *field.max + std::fmax(1.0, std::fabs(*field.max));
          auto refused = filters::validation::validate_params(spec.id, one_member(field.name, json::Value(beyond)));
          ASSERT_TRUE(refused);
          EXPECT_NE(refused->message().find("`" + std::string(field.name) + "` must be a number in "),
                    std::string::npos)
              << refused->message();
          EXPECT_FALSE(filters::validation::validate_params(spec.id, one_member(field.name, json::Value(*field.min))));
          break;
        }
        case commands::ParamField::Kind::U32:
          if (spec.has(kStrictParams)) {
            EXPECT_TRUE(filters::validation::validate_params(spec.id, one_member(field.name, json::Value(-1))));
          }
          break;
        default:
          break;
      }
    }
    // Settings at its defaults, a halo, and a routine or the named refusal.
    const auto settings = filters::params_for(spec.id, json::Value());
    ASSERT_TRUE(settings);
    const Halo halo = settings->halo();
    EXPECT_TRUE(halo.whole || halo.margin < (1u << 20)) << halo.margin;
    EXPECT_FALSE(routine_name(settings->kind()).empty());
    if (auto refusal = unavailable(*settings))
      EXPECT_EQ(*refusal, std::string(settings->label()) + " is not available in this build");
  }
  EXPECT_GE(filters_seen, 60u);
}

// The kinds that no command of this build runs: Invert and Desaturate (the adjustment and
// the command of those names are not filters).
const std::set<FilterKind> kKindsWithoutCommand = {FilterKind::Invert, FilterKind::Desaturate};

TEST(FilterWalk, EveryKindIsOneDescriptorRunByARecordedCommand) {
  const auto descriptors = filter_descriptor_list();
  ASSERT_EQ(descriptors.size(), kFilterKinds);
  // The filter rows of the registry by the kind their settings at the defaults run.
  std::map<FilterKind, std::vector<std::string_view>> rows_of;
  for (const CommandSpec& spec : registry().specs) {
    if (!in_filter_menu(spec) || kNotDriverFilters.contains(spec.id)) continue;
    const auto settings = filters::params_for(spec.id, json::Value());
    ASSERT_TRUE(settings) << spec.id;
    rows_of[settings->kind()].push_back(spec.id);
  }
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const FilterKind kind = static_cast<FilterKind>(i);
    const FilterDescriptor& d = *descriptors[i];
    SCOPED_TRACE(std::string(record::name_of(kind)));
    // Its own slot, a halo and the name of its routine.
    EXPECT_EQ(d.kind, kind);
    EXPECT_EQ(&descriptor_of(kind), &d);
    EXPECT_NE(d.halo, nullptr);
    EXPECT_FALSE(d.routine.empty());
    EXPECT_EQ(routine_name(kind), d.routine);
    // A registered command with a record (its schema) runs it, or it is one of the kinds
    // named as run by none.
    const auto rows = rows_of.find(kind);
    if (kKindsWithoutCommand.contains(kind)) {
      EXPECT_EQ(rows, rows_of.end());
      continue;
    }
    ASSERT_NE(rows, rows_of.end());
    for (std::string_view id : rows->second) {
      const CommandSpec* spec = find(id);
      ASSERT_NE(spec, nullptr);
      ASSERT_NE(spec->schema, nullptr);
      EXPECT_EQ(spec->params, commands::summary_text(*spec->schema)) << id;
      // Its settings at the defaults: the descriptor's halo, and its routine or the refusal
      // that names it.
      const auto settings = filters::params_for(id, json::Value());
      EXPECT_EQ(settings->halo(), d.halo(*settings)) << id;
      if (d.run == nullptr) {
        ASSERT_TRUE(unavailable(*settings)) << id;
        EXPECT_EQ(*unavailable(*settings), std::string(settings->label()) + " is not available in this build");
      } else {
        EXPECT_FALSE(unavailable(*settings)) << id;
      }
    }
  }
}

}  // namespace filter_walk_test
}  // namespace brevanto
