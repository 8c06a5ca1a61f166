// Settings records read with commands::read_keys: a key left out, a key holding null and a
// key with a value, and the readers where a null key and a missing one differ.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doc/model/document.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/print/print_layout.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace setting_keys_test {
namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

struct OneKey {
  commands::SettingKey k;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("k", self.k);
  }
};

TEST(SettingKeys, NullReadsAsLeftOutButCountsAsGiven) {
  struct Row {
    const char* params;
    bool given, has_value;
  };
  const Row rows[] = {
      {R"({})", false, false},        {R"({"k":null})", true, false}, {R"({"k":0})", true, true},
      {R"({"k":false})", true, true}, {R"({"K":1})", false, false},   {R"([{"k":1}])", false, false},
      {"null", false, false},         {R"("k")", false, false},
  };
  for (const Row& r : rows) {
    const json::Value params = parsed(r.params);
    const auto got = commands::read_keys<OneKey>(params);
    EXPECT_EQ(got.k.name, "k") << r.params;
    EXPECT_EQ(got.k.given, r.given) << r.params;
    EXPECT_EQ(static_cast<bool>(got.k), r.has_value) << r.params;
    EXPECT_EQ(got.k.found != nullptr, r.given) << r.params;
    if (r.has_value) EXPECT_EQ(*got.k, *params.find("k")) << r.params;
  }
}

TEST(SettingKeys, WhereANullKeyDiffersFromAMissingOne) {
  // The tone space: a null channel key says nothing about the space.
  EXPECT_EQ(adjust_params::space_of(parsed(R"({"red":null,"lightness":[[0,0],[1,1]]})"), std::nullopt,
                                    ColorMode::Rgb),
            adjust::ToneSpace::Lab);
  EXPECT_EQ(adjust_params::space_of(parsed(R"({"black":null})"), adjust::ToneSpace::Rgb, ColorMode::Cmyk),
            adjust::ToneSpace::Rgb);
  // A source description given as null is the description; its flat members are not read.
  EXPECT_EQ(channel_cmds::source_spec(parsed(R"({"source":null,"sourceChannel":"red"})"), "source", "source"),
            json::Value());
  EXPECT_EQ(channel_cmds::source_spec(parsed(R"({"maskChannel":null,"maskInvert":true})"), "mask", "mask"),
            parsed(R"({"invert":true})"));
  // A colour given as null is given: the session's colour is not put in its place.
  Session s;
  s.tool.background = {0, 0, 1, 1};
  json::Value p = parsed(R"({"foreground":null})");
  filters::inject_colours(s, "filter.render.fibers", p);
  EXPECT_EQ(json::write_compact(p), R"({"background":[0.0,0.0,1.0,1.0],"foreground":null})");
  // The print layout: a null paper is neither a name nor a size; a null "center" centres.
  const Document doc = Document::create("p", 600, 300, ColorMode::Rgb, SampleType::U8);
  auto refused = print_cmds::layout(doc, parsed(R"({"paper":null})"), "file.print");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("paper is a name or [width, height] in points"), std::string::npos)
      << refused.error().message();
  auto centred = print_cmds::layout(doc, parsed(R"({"center":null,"left":3})"), "file.print");
  ASSERT_TRUE(centred.has_value());
  EXPECT_DOUBLE_EQ(centred->x, (centred->paper_width - centred->width) / 2.0);
}

}  // namespace
}  // namespace setting_keys_test
}  // namespace brevanto
