// The swatch library and the Swatches commands: colour parameters, display values, the
// HSB formula and the working-space conversion against their tables; the built-in set
// against its table; the commands through dispatch against a model of plain name lists;
// the commands' edge cases; the library through preferences.json (read by Python's json)
// and damaged stored swatches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/commands/preset_cmds/swatches_cmds.hpp"
#include "engine/model/color_state.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/swatches.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "psd/swatch_files.hpp"

namespace brevanto {
namespace swatches_test {

namespace sw = presets::swatches;
using edit_checks::parsed;
using edit_checks::run;

// Folds an answer and a refusal into one string, compact JSON or the bare message, so a table row
// can state either outcome in a single expected text.
std::string text(const std::expected<json::Value, std::string>& r) { return r ? json::write_compact(*r) : r.error(); }

// Sends a colour through from_param and back out through to_json, so the text shows what was
// stored after clamping and wrapping, written again in the units a command uses, such as 0 to 255
// for rgb and percent for cmyk.
std::string param_text(std::string_view json_text) {
  auto c = sw::from_param(parsed(json_text));
  return c ? json::write_compact(sw::to_json(*c)) : c.error();
}

// Covers the colour code without any command: parameter parsing first, then the plain formulas
// that need no colour profile, then the conversion through real working spaces.
TEST(SwatchColors, ParametersDisplayValuesAndConversion) {
  struct Row {
    const char* param;
    const char* want;  // the command form, or the message
  };
  // The rows also fix the order of the checks. An unknown model with the value "a" gets the
  // message about finite numbers, so values are read before the model name is judged, and the
  // model before the count. Out-of-range numbers are clamped, except hue, which wraps: -30 becomes
  // 330 and 720 becomes 0. 1e39 is finite as a double but exceeds the largest float, about 3.4e38,
  // and is refused. The refused hex text is quoted as given, leading space included.
  const Row rows[] = {
      {R"(" ##E62828 ")", R"({"model":"rgb","values":[230.0,40.0,40.0]})"},
      {R"("#e628")", R"(bad colour `#e628` ("#rrggbb" or {"model","values"}))"},
      {R"(" e62828e6")", R"(bad colour ` e62828e6` ("#rrggbb" or {"model","values"}))"},
      {R"({"model":"rgb","values":[300,-5,128]})", R"({"model":"rgb","values":[255.0,0.0,128.0]})"},
      {R"({"model":"hsb","values":[-30,50,100]})", R"({"model":"hsb","values":[330.0,50.0,100.0]})"},
      {R"({"model":"hsb","values":[720,0,0]})", R"({"model":"hsb","values":[0.0,0.0,0.0]})"},
      {R"({"model":"lab","values":[150,-200,200]})", R"({"model":"lab","values":[100.0,-128.0,127.0]})"},
      {R"({"model":"hsb","values":[1e39,50,50]})", "colour values must be finite numbers"},
      {R"({"model":"gray","values":[25]})", R"({"model":"gray","values":[25.0]})"},
      {R"({"model":"cmyk","values":[0,0,0]})", "a cmyk colour has 4 values, got 3"},
      {R"({"model":"cmyk","values":[10,20,30,40.5]})", R"({"model":"cmyk","values":[10.0,20.0,30.0,40.5]})"},
      {R"({"model":"xyz","values":["a"]})", "colour values must be finite numbers"},
      {R"({"model":"book","values":[1,2,3,4]})", "unknown colour model `book` (rgb|hsb|cmyk|lab|gray)"},
      {R"({"model":"RGB","values":[1,2,3]})", "unknown colour model `RGB` (rgb|hsb|cmyk|lab|gray)"},
      {R"({"model":"rgb","values":[]})", "a rgb colour has 3 values, got 0"},
      {R"({"model":"rgb","values":3})", "a colour needs `values`"},
      {R"({"model":"rgb"})", "a colour needs `values`"},
      {"5", "a colour needs `model` (rgb|hsb|cmyk|lab|gray) and `values`"},
      {"[1,2,3]", "a colour needs `model` (rgb|hsb|cmyk|lab|gray) and `values`"},
      {R"({"model":3,"values":[1]})", "a colour needs `model` (rgb|hsb|cmyk|lab|gray) and `values`"},
  };
  for (const Row& r : rows) EXPECT_EQ(param_text(r.param), r.want) << r.param;

  // The six-sector formula, and the models without a transform.
  struct Hsb {
    // Hue is in degrees, saturation and brightness run from 0 to 1. Hue 30 lies halfway through
    // the first sector, so green is 0.5. With saturation 0 the hue has no effect. The last row
    // shows that a NaN hue counts as 0 and a saturation of 2 as 1, giving pure red.
    std::array<float, 3> in, out;
  };
  for (const Hsb& h : {Hsb{{0, 1, 1}, {1, 0, 0}}, Hsb{{120, 1, 1}, {0, 1, 0}}, Hsb{{360, 1, 1}, {1, 0, 0}},
                       Hsb{{200, 0, 0.5f}, {0.5f, 0.5f, 0.5f}}, Hsb{{240, 1, 1}, {0, 0, 1}},
                       Hsb{{30, 1, 1}, {1, 0.5f, 0}}, Hsb{{NAN, 2, 1}, {1, 0, 0}}})
    EXPECT_EQ(sw::hsb_to_rgb(h.in[0], h.in[1], h.in[2]), h.out) << h.in[0];
  // A converter with no transforms falls back to plain arithmetic. A gray value is a percentage of
  // ink, so 25 gives 1 - 0.25 = 0.75 in the three channels.
  const sw::SwatchConv none;
  EXPECT_EQ(none.rgb(*sw::from_param(parsed(R"({"model":"gray","values":[25]})"))), (std::array<float, 3>{0.75f, 0.75f, 0.75f}));
  // A book colour carries a colour space number and four raw words instead of usable components.
  // With nothing to compute from, it displays as mid gray, and its JSON lists the space number
  // first and then the words, five values in total. Parameters can't create one, since the table
  // above refuses the model `book`.
  const sw::SwatchColor book{sw::SwatchModel::Book, {}, 3, {1, 2, 3, 65535}};
  EXPECT_EQ(none.rgb(book), (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(json::write_compact(sw::to_json(book)), R"({"model":"book","values":[3.0,1.0,2.0,3.0,65535.0]})");
  // 0.5 * 255 is 127.5, which rounds up to 128, hex 80.
  EXPECT_EQ(sw::hex({1.0f, 0.5f, 0.0f}), "#ff8000");
  // NaN is written as 00, and values beyond either end are clamped, so a bad component can't
  // produce a malformed hex string.
  EXPECT_EQ(sw::hex({NAN, 2.0f, -1.0f}), "#00ff00");

  // Through the working spaces: gray, CMYK and Lab come out as colour-managed RGB, the
  // paper white of each staying near white and full black ink near black.
  const sw::SwatchConv conv = sw::SwatchConv::with(nullptr);
  // Without the transforms, rgb() would take the fallback arithmetic and the checks below could
  // pass without testing any profile, so the test stops here if one is missing.
  ASSERT_TRUE(conv.cmyk && conv.lab && conv.gray);
  // Compares the three channels with the same value, which tests neutrality along with lightness:
  // a tinted white fails even when its average is right.
  auto near = [](const std::array<float, 3>& got, float want, float tolerance) {
    for (float v : got) EXPECT_NEAR(v, want, tolerance);
  };
  near(conv.rgb(*sw::from_param(parsed(R"({"model":"gray","values":[0]})"))), 1.0f, 0.01f);
  near(conv.rgb(*sw::from_param(parsed(R"({"model":"lab","values":[100,0,0]})"))), 1.0f, 0.01f);
  near(conv.rgb(*sw::from_param(parsed(R"({"model":"lab","values":[0.0,0.0,0.0]})"))), 0.0f, 0.01f);
  near(conv.rgb(*sw::from_param(parsed(R"({"model":"cmyk","values":[0,0,0,0]})"))), 1.0f, 0.02f);
  // The accepted range is 0 to 0.4, because black ink alone prints as a dark gray in a CMYK
  // profile and not as RGB black. The exact shade depends on the profile.
  near(conv.rgb(*sw::from_param(parsed(R"({"model":"cmyk","values":[0,0,0,100]})"))), 0.2f, 0.2f);
  // A session whose CMYK working space names an RGB profile converts with the built-in one.
  Session s;
  // An RGB profile has three channels and can't describe four inks, so this setting has to be
  // passed over when the CMYK transform is made.
  s.color->settings.working_cmyk = "srgb";
  const sw::SwatchConv odd = sw::SwatchConv::with(&s);
  ASSERT_TRUE(odd.cmyk);
  const sw::SwatchColor cyan = *sw::from_param(parsed(R"({"model":"cmyk","values":[100,0,0,0]})"));
  // Exact equality is right here: both converters should hold the same built-in CMYK profile, so
  // the same input gives the same floats.
  EXPECT_EQ(odd.rgb(cyan), conv.rgb(cyan));
}

TEST(SwatchColors, BuiltinSetFollowsItsTable) {
  // Each group is one string of "name hex|" entries in panel order, so a swapped pair, a changed
  // name or a changed colour shows up as one text difference. The closing bar is there because the
  // loop below appends one after each swatch.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Grays",
       "Black 000000|90% Gray 1a1a1a|80% Gray 333333|70% Gray 4d4d4d|60% Gray 666666|50% Gray 808080|40% Gray 999999|"
       "30% Gray b3b3b3|20% Gray cccccc|White ffffff|"},
      {"Pastel",
       "Pastel Red ec8080|Pastel Orange f4b084|Pastel Yellow fae080|Pastel Yellow Green d6f080|Pastel Green 96e896|"
       "Pastel Cyan Green 80e8c8|Pastel Cyan 80dcf0|Pastel Blue 80b0f4|Pastel Violet a890f4|Pastel Magenta e890e8|"},
      {"Pure",
       "Red e62828|Orange f5781e|Yellow fad21e|Yellow Green a0dc28|Green 28c850|Cyan Green 1ec8aa|Cyan 1eaae6|"
       "Blue 2864e6|Violet 7846dc|Magenta d232b4|"},
      {"Dark",
       "Dark Red 781414|Dark Orange 823c0a|Dark Yellow 826e0a|Dark Yellow Green 507814|Dark Green 146428|"
       "Dark Cyan Green 0a645a|Dark Cyan 0a5078|Dark Blue 143278|Dark Violet 3c1e6e|Dark Magenta 6e145a|"}};
  const auto groups = sw::builtin();
  // An assertion, because the loop indexes `want` by group and would run past its end if the
  // library returned more groups.
  ASSERT_EQ(groups.size(), want.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    EXPECT_EQ(groups[g].name, want[g].first);
    std::string got;
    for (const sw::Swatch& w : groups[g].items) {
      EXPECT_EQ(w.kind, sw::SwatchKind::Process);
      EXPECT_EQ(w.color.model, sw::SwatchModel::Rgb);
      // hex() rounds to 8 bits, so the table fixes the colours to that precision and not the exact
      // floats. substr(1) drops the leading '#'.
      got += w.name + " " + sw::hex({w.color.values[0], w.color.values[1], w.color.values[2]}).substr(1) + "|";
    }
    EXPECT_EQ(got, want[g].second);
  }
}

// ---- The commands against a model -----------------------------------------------------------

// The library as names only.
struct Model {
  // Group names with their swatch names, both in panel order. A swatch's global index is its place
  // when the groups are read one after another, so the order of both lists matters.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;

  // The first match in panel order, as {group, place in group}. The pair compares by group and
  // then by place, which is what lets the delete case sort its targets into panel order.
  std::optional<std::pair<std::size_t, std::size_t>> find(const std::string& name,
                                                          const std::string* group = nullptr) const {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (group != nullptr && groups[g].first != *group) continue;
      for (std::size_t i = 0; i < groups[g].second.size(); ++i)
        if (groups[g].second[i] == name) return std::pair{g, i};
    }
    return std::nullopt;
  }
  // Gives an index and not a reference, because callers add or erase groups afterwards, which
  // would leave a reference dangling.
  std::optional<std::size_t> group(const std::string& name) const {
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (groups[g].first == name) return g;
    return std::nullopt;
  }
  // Counts swatches, not groups. A library can hold empty groups and still count as an empty
  // panel, which is why the swatch commands test this number while the group commands test whether
  // there are groups.
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& g : groups) n += g.second.size();
    return n;
  }
  // Must keep the same format as shown(Session&) below, since the two strings are compared after
  // each changing step: groups G with a and b, and an empty H, read "G[a,b,]H[]". The same string
  // taken before and after a step also tells whether the model changed.
  std::string shown() const {
    std::string out;
    for (const auto& [name, items] : groups) {
      out += name + "[";
      for (const auto& i : items) out += i + ",";
      out += "]";
    }
    return out;
  }
};

// The real library in the model's format. It holds names and order alone, so colours and kinds are
// outside what the random test compares.
std::string shown(Session& s) {
  std::string out;
  for (const auto& g : presets::state_of(s).swatches) {
    out += g.name + "[";
    for (const auto& w : g.items) out += w.name + ",";
    out += "]";
  }
  return out;
}

// Each step picks a command and parameters, applies the expected effect to the model, predicts the
// exact answer or message, and then runs the command and compares both. The seed is fixed and the
// choices use `rng() % n`, not a standard distribution, so the same sequence comes up in every run
// and with every standard library.
TEST(SwatchCommands, RandomCommandsMatchAListModel) {
  std::mt19937 rng(0x5a7c4e5);
  // The pools are tiny so that clashes are frequent. "Color Swatch 1" is also the first name given
  // to an unnamed swatch, and "Group 1" is what a second "Group" is numbered to, so given and
  // generated names collide as well.
  const std::vector<std::string> names = {"a", "b", "Color Swatch 1", "c"};
  const std::vector<std::string> group_names = {"G", "H", "Group", "Group 1"};
  const std::vector<std::string> positions = {"0", "1", "2", "99"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  // Quotes through the JSON writer, so the expected text is escaped in the same way as the answer.
  auto q = [](const std::string& t) { return json::write_compact(json::Value(t)); };
  const std::string e = "invalid parameters for `";
  // The test scale can lengthen or shorten the run, but never below 150 steps.
  const int steps = std::max(150, static_cast<int>(3000 * testing::test_scale()));
  Session s;
  Model m;
  // The model starts from the built-in set because a new session's library holds it. If the two
  // began apart, the comparison after the first changing step would fail.
  for (const auto& g : sw::builtin()) {
    m.groups.emplace_back(g.name, std::vector<std::string>{});
    for (const auto& w : g.items) m.groups.back().second.push_back(w.name);
  }
  for (int step = 0; step < steps; ++step) {
    // Both are taken before the command runs: the revision and the list as they stood decide, at
    // the end of the step, whether the revision had to move.
    const std::uint64_t revision = s.preset_revision;
    const std::string was = m.shown();
    std::string id, params = "{", want;
    const std::string name = pick(names), group = pick(group_names);
    switch (rng() % 8) {
      case 0: {  // add
        id = "swatches.add";
        const bool named = rng() % 2, grouped = rng() % 2;
        std::string final_name = name;
        if (named) {
          params += R"("name":)" + q(name) + ",";
          // A free name is used as it is, and a taken one is numbered from 2: "a", then "a 2",
          // then "a 3".
          for (int n = 2; m.find(final_name); ++n) final_name = name + " " + std::to_string(n);
        } else {
          // An unnamed swatch always carries a number. `n == 1` forces the first pass, because
          // final_name still holds the picked name at that point. If "Color Swatch 1" is taken,
          // the next pass tries "Color Swatch 2".
          for (int n = 1; n == 1 || m.find(final_name); ++n) final_name = "Color Swatch " + std::to_string(n);
        }
        if (grouped) params += R"("group":)" + q(group) + ",";
        std::size_t g = 0;
        // An unknown group is created at the end of the list. Without a group the swatch goes into
        // the first one, and a library with no groups gets one called "Swatches". Groups must
        // exist before `items` is bound below, since adding to the vector could move them.
        if (grouped && !m.group(group)) m.groups.emplace_back(group, std::vector<std::string>{});
        if (!grouped && m.groups.empty()) m.groups.emplace_back("Swatches", std::vector<std::string>{});
        if (grouped) g = *m.group(group);
        const std::string pos = pick(positions);
        params += R"("index":)" + pos;
        auto& items = m.groups[g].second;
        // A place past the end means the end: 99 in a group of 10 gives index 10. The answer
        // reports this clamped place, not the one asked for.
        const std::size_t at = std::min<std::size_t>(std::stoul(pos), items.size());
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), final_name);
        want = R"({"group":)" + q(m.groups[g].first) + R"(,"index":)" + std::to_string(at) + R"(,"name":)" + q(final_name) + "}";
        break;
      }
      case 1: {  // delete, one name or a list
        id = "swatches.delete";
        // Availability is decided before the parameters are looked at, so an empty panel gives
        // this message whatever names were sent.
        if (m.count() == 0) {
          params += R"("swatch":"a")";
          want = "command `" + id + "` is not available right now: the Swatches panel is empty";
          break;
        }
        if (rng() % 2) {
          const std::string other = pick(names);
          params += R"("swatch":[)" + q(name) + "," + q(other) + "]";
          // Both names are looked up before anything is removed. One missing name refuses the
          // whole list and leaves the library as it was, and the message names the first missing
          // one in the order given.
          auto a = m.find(name), b = m.find(other);
          if (!a || !b) {
            want = e + id + "`: no swatch \"" + (!a ? name : other) + "\" (see swatches.list)";
            break;
          }
          // The same name given twice leads to one removal, and sorting puts the targets in panel
          // order, which is the order the answer lists them in. Asking for c and then a, with a
          // standing first, reports a and then c.
          std::vector<std::pair<std::size_t, std::size_t>> at{*a, *b};
          std::ranges::sort(at);
          at.erase(std::unique(at.begin(), at.end()), at.end());
          std::string deleted;
          // Names are collected before the erasing starts, while the positions still point at
          // them. The loop after this runs from the last target to the first: with places 1 and 3
          // of one group, erasing 1 first would shift the other target to 2.
          for (const auto& [g, i] : at) deleted += (deleted.empty() ? "" : ",") + q(m.groups[g].second[i]);
          for (std::size_t k = at.size(); k-- > 0;)
            m.groups[at[k].first].second.erase(m.groups[at[k].first].second.begin() + static_cast<std::ptrdiff_t>(at[k].second));
          want = R"({"deleted":[)" + deleted + "]}";
        } else {
          // A single name is sent with spaces around it to show that it is trimmed. Names inside a
          // list are matched exactly, as the row with " Red" in EdgeCases shows.
          params += R"("swatch":)" + q(" " + name + " ");
          auto a = m.find(name);
          if (!a) {
            want = e + id + "`: no swatch \"" + name + "\" (see swatches.list)";
            break;
          }
          m.groups[a->first].second.erase(m.groups[a->first].second.begin() + static_cast<std::ptrdiff_t>(a->second));
          want = R"({"deleted":[)" + q(name) + "]}";
        }
        break;
      }
      case 2: {  // rename
        id = "swatches.rename";
        const std::string to = pick(names);
        params += R"("swatch":)" + q(name) + R"(,"name":)" + q(to);
        // The checks run in the command's order: empty panel, missing swatch, then a clash with
        // another swatch. A swatch may be renamed to the name it already has, which succeeds and
        // changes nothing.
        auto a = m.find(name);
        if (m.count() == 0) want = "command `" + id + "` is not available right now: the Swatches panel is empty";
        else if (!a) want = e + id + "`: no swatch \"" + name + "\" (see swatches.list)";
        else if (to != name && m.find(to)) want = e + id + "`: a swatch named \"" + to + "\" already exists";
        else {
          m.groups[a->first].second[a->second] = to;
          want = R"({"name":)" + q(to) + "}";
        }
        break;
      }
      case 3: {  // move by global index
        id = "swatches.move";
        // The range includes one index past the last swatch, so the refusal below is reached too.
        // The test for 0 comes first because an empty panel has no index to try.
        const std::size_t index = m.count() == 0 ? 0 : rng() % (m.count() + 1);
        const std::string pos = pick(positions);
        params += R"("index":)" + std::to_string(index) + R"(,"to":)" + q(group) + R"(,"position":)" + pos;
        if (m.count() == 0) {
          want = "command `" + id + "` is not available right now: the Swatches panel is empty";
          break;
        }
        if (index >= m.count()) {
          want = e + id + "`: no swatch at index " + std::to_string(index) + " (the panel has " + std::to_string(m.count()) + ")";
          break;
        }
        // Unlike adding, moving doesn't create an unknown group. The index is checked before the
        // group, so when both are wrong the message is about the index.
        if (!m.group(group)) {
          want = e + id + "`: no swatch group \"" + group + "\"";
          break;
        }
        // Turns the global index into a group and a place by subtracting group sizes. With groups
        // of 10 and 10, index 12 becomes place 2 of the second group. Empty groups are stepped
        // over, and the check against count() above guarantees that the walk ends inside the list.
        std::size_t g = 0, rest = index;
        while (rest >= m.groups[g].second.size()) rest -= m.groups[g++].second.size();
        const std::string moved = m.groups[g].second[rest];
        m.groups[g].second.erase(m.groups[g].second.begin() + static_cast<std::ptrdiff_t>(rest));
        // The target position is counted after the swatch has been taken out. Moving a within
        // [a,b,c] to 99 leaves [b,c], so it lands at place 2, the end, and the answer says 2.
        auto& into = m.groups[*m.group(group)].second;
        const std::size_t at = std::min<std::size_t>(std::stoul(pos), into.size());
        into.insert(into.begin() + static_cast<std::ptrdiff_t>(at), moved);
        want = R"({"group":)" + q(group) + R"(,"position":)" + std::to_string(at) + "}";
        break;
      }
      case 4: {  // newGroup, taking a swatch along
        id = "swatches.newGroup";
        params += R"("name":)" + q(group) + R"(,"swatches":[)" + q(name) + "]";
        // The swatch is checked before the group is made, so a refusal leaves no empty group
        // behind. This command has no empty-panel message and its refusal doesn't point to
        // swatches.list, unlike delete and rename.
        auto a = m.find(name);
        if (!a) {
          want = e + id + "`: no swatch \"" + name + "\"";
          break;
        }
        // Group names are numbered from 1, where swatch names start at 2: a second "G" becomes "G
        // 1". The group the swatch came from stays, even when this empties it.
        std::string final_name = group;
        for (int n = 1; m.group(final_name); ++n) final_name = group + " " + std::to_string(n);
        m.groups[a->first].second.erase(m.groups[a->first].second.begin() + static_cast<std::ptrdiff_t>(a->second));
        m.groups.emplace_back(final_name, std::vector<std::string>{name});
        want = R"({"group":)" + q(final_name) + R"(,"moved":1})";
        break;
      }
      case 5: {  // renameGroup
        id = "swatches.renameGroup";
        const std::string to = pick(group_names);
        params += R"("group":)" + q(group) + R"(,"name":)" + q(to);
        auto g = m.group(group);
        // Availability depends on there being a group, not a swatch, so an empty group can still
        // be renamed.
        if (m.groups.empty()) want = "command `" + id + "` is not available right now: there are no swatch groups";
        else if (!g) want = e + id + "`: no swatch group \"" + group + "\"";
        else if (to != group && m.group(to)) want = e + id + "`: a group named \"" + to + "\" already exists";
        else {
          m.groups[*g].first = to;
          want = R"({"group":)" + q(to) + "}";
        }
        break;
      }
      case 6: {  // deleteGroup, keeping the swatches or not
        id = "swatches.deleteGroup";
        const bool keep = rng() % 2;
        // One time in three the target is taken from the groups that exist, because the built-in
        // ones such as "Pastel" aren't in the name pool and would otherwise never be deleted. The
        // fallback "G" avoids a remainder by zero when there are no groups.
        const std::string target = rng() % 3 == 0 ? m.groups.empty() ? "G" : m.groups[rng() % m.groups.size()].first : group;
        params += R"("group":)" + q(target) + R"(,"keepSwatches":)" + (keep ? "true" : "false");
        auto g = m.group(target);
        if (m.groups.empty()) want = "command `" + id + "` is not available right now: there are no swatch groups";
        else if (!g) want = e + id + "`: no swatch group \"" + target + "\"";
        else if (keep && m.groups.size() == 1) want = e + id + "`: there is no other group to keep the swatches in";
        else {
          // The swatches are taken out before their group is erased. When kept, they go to the end
          // of the group before it, or, if the first group was deleted, to the one that is now
          // first. For [A,B,C], deleting B fills A, and deleting A fills B, which has moved to
          // index 0.
          auto held = std::move(m.groups[*g].second);
          m.groups.erase(m.groups.begin() + static_cast<std::ptrdiff_t>(*g));
          if (keep) {
            auto& into = m.groups[*g > 0 ? *g - 1 : 0].second;
            into.insert(into.end(), held.begin(), held.end());
          }
          want = R"({)" + std::string(keep ? R"("group":)" + q(target) + R"(,"kept":)" : R"("deleted":)" ) +
                 std::to_string(held.size()) + (keep ? "" : R"(,"group":)" + q(target)) + "}";
        }
        break;
      }
      default: {  // reset, now and then appending
        id = "swatches.reset";
        // Three quarters of these draws become a plain listing, so a reset comes up about once in
        // 32 steps. That leaves the other commands long stretches to wear the library down between
        // refills.
        if (rng() % 4 != 0) {
          id = "swatches.list";
          break;
        }
        const bool append = rng() % 2;
        params += std::string(R"("append":)") + (append ? "true" : "false");
        // Clearing first means that no built-in name can clash, so a reset without append gives
        // the set with its own names. With append, a second "Grays" becomes "Grays 1" and its
        // "Black" becomes "Black 2".
        if (!append) m.groups.clear();
        for (const auto& g : sw::builtin()) {
          std::string gname = g.name;
          for (int n = 1; m.group(gname); ++n) gname = g.name + " " + std::to_string(n);
          std::vector<std::string> items;
          for (const auto& w : g.items) {
            std::string wname = w.name;
            for (int n = 2; m.find(wname); ++n) wname = w.name + " " + std::to_string(n);
            items.push_back(wname);
          }
          m.groups.emplace_back(gname, std::move(items));
        }
        want = R"({"count":)" + std::to_string(m.count()) + R"(,"groups":)" + std::to_string(m.groups.size()) + "}";
        break;
      }
    }
    params += "}";
    SCOPED_TRACE(id + " " + params + " at step " + std::to_string(step));
    const auto r = run(s, id, parsed(params));
    // A listing predicts no answer text, so it is checked here and the step ends before the
    // comparison with `want`, which is still empty. Reading must leave the revision alone.
    if (id == "swatches.list") {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r->find("count"), json::Value(static_cast<std::uint64_t>(m.count())));
      EXPECT_EQ(s.preset_revision, revision);
      continue;
    }
    // Assertions and not expectations: once the library and the model differ, the later steps
    // would report consequences of this one.
    ASSERT_EQ(text(r), want);
    ASSERT_EQ(shown(s), m.shown());
    // The revision moves with every change of the model, and only then: a rename to the
    // name held, a move to the place held or a reset to the set held moves nothing.
    EXPECT_EQ(s.preset_revision, revision + (m.shown() != was ? 1 : 0));
  }
}

TEST(SwatchCommands, EdgeCases) {
  const std::string e = "invalid parameters for `";
  Session s;
  // swatches.add without a colour takes the foreground, so the swatch added by the rows below is
  // this orange, "#ff8000".
  s.tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  ASSERT_TRUE(run(s, "swatches.reset"));
  struct Row {
    const char* id;
    const char* params;
    const char* want;  // the answer or the message after "…`id`: "
  };
  // The rows share one session and build on each other, so their order matters. Three adds succeed
  // and bring the 40 swatches to 43, all in "Grays": index 10 is "Color Swatch 1", 11 is "Red 2"
  // and 12 is "Ink". Deleting "Pastel Red" leaves 9 swatches in "Pastel", which is the number kept
  // when that group goes. A new row that changes the library shifts the expected indexes and
  // counts after it.
  const Row rows[] = {
      {"swatches.add", R"({"kind":" Spot "})", "unknown kind `Spot` (process|global|spot)"},
      {"swatches.add", R"({"index":-1,"group":"New"})", "`index` must be a non-negative integer"},
      {"swatches.add", R"({"index":1.5,"group":"New"})", "`index` must be a non-negative integer"},
      {"swatches.add", R"({"index":"2","group":"New"})", "`index` must be a non-negative integer"},
      {"swatches.add", R"({"group":"  "})", "`group` must be a non-empty string"},
      {"swatches.add", R"({"name":5})", "`name` must be a non-empty string"},
      {"swatches.add", R"({"color":"#12"})",
       R"(bad colour `#12` ("#rrggbb" or {"model","values"}))"},
      {"swatches.add", R"({"kind":"normal","index":99,"group":"Grays"})",
       R"({"group":"Grays","index":10,"name":"Color Swatch 1"})"},
      {"swatches.add", R"({"kind":7,"name":" Red "})",
       "`kind`: invalid type: integer `7`, expected a string"},
      {"swatches.add", R"({"kind":"process","name":" Red "})",
       R"({"group":"Grays","index":11,"name":"Red 2"})"},
      {"swatches.add",
       R"({"kind":"spot","name":"Ink","color":{"model":"cmyk","values":[0,100,0,0]}})",
       R"({"group":"Grays","index":12,"name":"Ink"})"},
      {"swatches.use", R"({"swatch":5})", "give `swatch` (a name) or `index`"},
      {"swatches.use", R"({"swatch":"","index":null})", "`index` must be a non-negative integer"},
      {"swatches.use", R"({"swatch":" Red ","group":"Pure","target":""})",
       R"({"hex":"#e62828","swatch":"Red","target":"foreground"})"},
      {"swatches.use", R"({"swatch":"Red","group":"Grays"})",
       R"(no swatch "Red" (see swatches.list))"},
      {"swatches.use", R"({"index":10,"target":"Background"})",
       "unknown target `Background` (foreground|background)"},
      {"swatches.use", R"({"index":10,"target":"background"})",
       R"({"hex":"#ff8000","swatch":"Color Swatch 1","target":"background"})"},
      {"swatches.use", R"({"index":53})", "no swatch at index 53 (the panel has 43)"},
      {"swatches.rename", R"({"swatch":"Red"})", "missing `name`"},
      {"swatches.rename", R"({"swatch":"Red","name":"Red"})", R"({"name":"Red"})"},
      {"swatches.rename", R"({"swatch":"Red","name":"Black"})",
       R"(a swatch named "Black" already exists)"},
      {"swatches.move", R"({"swatch":"Black","position":2})", R"({"group":"Grays","position":2})"},
      {"swatches.move", R"({"swatch":"Black","position":-2})",
       "`position` must be a non-negative integer"},
      {"swatches.move", R"({"swatch":"Black","to":"Nowhere"})", R"(no swatch group "Nowhere")"},
      {"swatches.delete", R"({"swatch":["Red",3]})", "`swatch` names must be strings"},
      {"swatches.delete", R"({"swatch":[" Red"]})", R"(no swatch " Red" (see swatches.list))"},
      {"swatches.delete", R"({"swatch":[]})", R"({"deleted":[]})"},
      {"swatches.delete", R"({"swatch":["Dark Red","Pastel Red","Dark Red"]})",
       R"({"deleted":["Pastel Red","Dark Red"]})"},
      {"swatches.newGroup", "{}", R"({"group":"Group","moved":0})"},
      {"swatches.newGroup", "null", R"({"group":"Group 1","moved":0})"},
      {"swatches.newGroup", R"({"swatches":"Red"})", "`swatches` must be a list of names"},
      {"swatches.newGroup", R"({"swatches":null})", "`swatches` must be a list of names"},
      {"swatches.newGroup", R"({"swatches":["Red",1]})", "`swatches` names must be strings"},
      {"swatches.newGroup", R"({"swatches":["Nope"]})", R"(no swatch "Nope")"},
      {"swatches.renameGroup", R"({"group":"Group"})", "missing `name`"},
      {"swatches.renameGroup", R"({"name":"X"})", "missing `group`"},
      {"swatches.renameGroup", R"({"group":"Group","name":"Pure"})",
       R"(a group named "Pure" already exists)"},
      {"swatches.deleteGroup", R"({"group":"Group","keepSwatches":"yes"})",
       "`keepSwatches` must be true or false"},
      {"swatches.deleteGroup", R"({"group":"Pastel","keepSwatches":true})",
       R"({"group":"Pastel","kept":9})"},
      {"swatches.deleteGroup", R"({"group":"Group 1"})", R"({"deleted":0,"group":"Group 1"})"},
      {"swatches.reset", R"({"append":"true"})", "`append` must be true or false"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + r.params);
    // Refusals of parameters share a long prefix naming the command, which is cut off so that the
    // table can hold just the reason. Anything else is compared whole.
    const std::string got = text(run(s, r.id, parsed(r.params)));
    const std::string prefix = e + r.id + "`: ";
    EXPECT_EQ(got.starts_with(prefix) ? got.substr(prefix.size()) : got, r.want);
  }
  // The swatch at index 10 kept the orange that was the foreground when it was added. Using "Red"
  // had changed the foreground since, so the two tool colours show that each use set its own
  // target.
  EXPECT_EQ(s.tool.background, (Rgba{1.0f, 0.5f, 0.0f, 1.0f}));
  EXPECT_EQ(s.tool.foreground, (Rgba{230.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f}));
  // The "Grays" group received Pastel's swatches; the listing shows models, kinds, hex.
  const auto list = run(s, "swatches.list");
  ASSERT_TRUE(list);
  // Black stands third because a row moved it to position 2. Its entry has no "kind", which the
  // listing writes for Ink, a spot colour, but leaves out for a process one.
  const json::Value& grays = (*list->find("groups")->if_array())[0];
  EXPECT_EQ(json::write_compact((*grays.find("swatches")->if_array())[2]),
            R"({"hex":"#000000","model":"rgb","name":"Black","values":[0.0,0.0,0.0]})");
  const json::Value& ink = (*grays.find("swatches")->if_array())[12];
  EXPECT_EQ(*ink.find("kind"), json::Value("spot"));
  EXPECT_EQ(json::write_compact(*ink.find("values")), "[0.0,100.0,0.0,0.0]");
  // 10 built-in grays, 3 added swatches and the 9 kept from "Pastel".
  EXPECT_EQ(grays.find("swatches")->if_array()->size(), 22u);

  // An empty library: the default group and names; a deleted name comes free again.
  ASSERT_TRUE(run(s, "swatches.reset"));
  // Without `keepSwatches` the swatches go along with their group, so four deletions empty the
  // library completely.
  for (const char* g : {"Grays", "Pastel", "Pure", "Dark"})
    ASSERT_TRUE(run(s, "swatches.deleteGroup", parsed(std::string(R"({"group":")") + g + "\"}")));
  EXPECT_EQ(text(run(s, "swatches.delete", parsed(R"({"index":0})"))),
            "command `swatches.delete` is not available right now: the Swatches panel is empty");
  EXPECT_EQ(text(run(s, "swatches.add")), R"({"group":"Swatches","index":0,"name":"Color Swatch 1"})");
  EXPECT_EQ(text(run(s, "swatches.add")), R"({"group":"Swatches","index":1,"name":"Color Swatch 2"})");
  ASSERT_TRUE(run(s, "swatches.delete", parsed(R"({"swatch":"Color Swatch 1"})")));
  // The name is cut from 300 to 255 characters. The index is 1 because deleting "Color Swatch 1"
  // left one swatch in the group, and the unnamed add after this one gets the freed number 1
  // again, not 3.
  EXPECT_EQ(text(run(s, "swatches.add", parsed(R"({"name":")" + std::string(300, 'n') + "\"}"))),
            R"({"group":"Swatches","index":1,"name":")" + std::string(255, 'n') + "\"}");
  EXPECT_EQ(text(run(s, "swatches.add")), R"({"group":"Swatches","index":2,"name":"Color Swatch 1"})");
  // Appending the defaults to the defaults numbers the groups and names.
  ASSERT_TRUE(run(s, "swatches.reset"));
  // Twice 40 swatches and twice 4 groups. The checks below show the two numbering rules side by
  // side: groups go on with 1, swatch names with 2.
  EXPECT_EQ(text(run(s, "swatches.reset", parsed(R"({"append":true})"))), R"({"count":80,"groups":8})");
  const auto& lib = presets::state_if(s)->swatches;
  EXPECT_EQ(lib[4].name, "Grays 1");
  EXPECT_EQ(lib[7].name, "Dark 1");
  EXPECT_EQ(lib[4].items[1].name, "90% Gray 2");
  EXPECT_EQ(text(run(s, "swatches.reset", parsed("{}"))), R"({"count":40,"groups":4})");
}

// ---- Stored -------------------------------------------------------------------------------

TEST(SwatchLibrary, RoundTripsThroughThePreferencesFileAndRefusesDamage) {
  Session s;
  // Four colour models and three kinds are stored, since each model has its own form in the file.
  // "Hue" names no group and so joins the first built-in one, which shows that a changed built-in
  // group is saved too.
  for (const char* p : {R"({"name":"Caf\u00e9","group":"Mine","color":{"model":"lab","values":[52.5,-20.25,30]},"kind":"global"})",
                        R"({"name":"Ink","group":"Mine","color":{"model":"cmyk","values":[12.5,0,100,3]},"kind":"spot"})",
                        R"({"name":"Grey","group":"Mine","color":{"model":"gray","values":[33.3]}})",
                        R"({"name":"Hue","color":{"model":"hsb","values":[200,50,75]}})"})
    ASSERT_TRUE(run(s, "swatches.add", parsed(p)));
  // A group without swatches has to survive saving as well.
  ASSERT_TRUE(run(s, "swatches.newGroup", parsed(R"({"name":"Empty"})")));
  testing::TempDir dir;
  const auto file = dir.path / "preferences.json";
  ASSERT_TRUE(prefs::write_prefs_file(file, s.prefs_value()));
  Session back;
  const prefs::PrefsFileLoad r = prefs::load_prefs_file(back, file);
  EXPECT_FALSE(r.error) << *r.error;
  // Compares the stored structures, where the next line compares what a user of the commands would
  // see.
  EXPECT_EQ(presets::state_if(back)->swatches, presets::state_if(s)->swatches);
  EXPECT_EQ(run(back, "swatches.list"), run(s, "swatches.list"));
  // The file as Python reads it: the internal values at 32-bit precision, kinds only
  // where not process, the gray value a bare number.
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) BREVANTO_TOOL_MISSING() << "python3 is needed";
  testing::ToolSetup setup;
  // The script reads the file from standard input, so no path has to be quoted into its text.
  setup.input = file;
  const auto py = testing::run_tool(
      {python, "-c",
       "import json, sys\n"
       "g = [x for x in json.load(sys.stdin)['presets']['swatches'] if x['name'] == 'Mine'][0]['items']\n"
       "print(json.dumps(g, sort_keys=True))\n"},
      setup);
  ASSERT_EQ(py.status, 0);
  // The file holds internal units, not those of the commands: 12.5 percent cyan is stored as 0.125
  // and 33.3 percent gray as 0.333, while Lab keeps its numbers. The é appears as an escape
  // because Python's json.dumps writes ASCII by default.
  EXPECT_EQ(py.out,
            R"([{"color": {"model": "lab", "values": [52.5, -20.25, 30.0]}, "kind": "global", "name": "Caf\u00e9"}, )"
            R"({"color": {"model": "cmyk", "values": [0.125, 0.0, 1.0, 0.03]}, "kind": "spot", "name": "Ink"}, )"
            R"({"color": {"model": "gray", "values": 0.333}, "name": "Grey"}])"
            "\n");

  // Damaged stored swatches change nothing; a library past the bounds is cut on loading.
  Session t;
  // An added swatch makes this library differ from the built-in set, so a load that fell back to
  // the defaults instead of keeping what was there would be noticed.
  ASSERT_TRUE(run(t, "swatches.add", parsed(R"({"name":"Kept"})")));
  const auto before = presets::state_if(t)->swatches;
  // The damage is, in turn, an rgb colour with two components, a gray given as a list where a bare
  // number belongs, a swatch without a colour, and groups given as an object instead of a list.
  for (const char* bad : {R"({"swatches":[["S",[{"name":"x","color":{"model":"rgb","values":[1,2]}}]]]})",
                          R"({"swatches":[["S",[{"name":"x","color":{"model":"gray","values":[0.5]}}]]]})",
                          R"({"swatches":[["S",[{"name":"x"}]]]})", R"({"swatches":{"S":[]}})"}) {
    presets::load_presets_json(t, parsed(bad));
    EXPECT_EQ(presets::state_if(t)->swatches, before) << bad;
  }
  // Built to pass three bounds at once: 10005 groups against 10000, 300-character names against
  // 255, and 120001 swatches against 100000. Loading fills groups in order, so the first keeps its
  // 60000, the second gets the remaining 40000 and the third none, although its group stays.
  json::Array many;
  for (int g = 0; g < 10005; ++g) many.push_back(json::Value(json::Object{{"name", json::Value(std::string(300, 'g'))}, {"items", json::Value(json::Array{})}}));
  json::Array big;
  const json::Value one = parsed(R"({"name":"n","color":["gray",0.5]})");
  for (int i = 0; i < 60000; ++i) big.push_back(one);
  many[0] = json::Value(json::Object{{"name", json::Value("A")}, {"items", json::Value(big)}});
  many[1] = json::Value(json::Object{{"name", json::Value("B")}, {"items", json::Value(big)}});
  many[2] = json::Value(json::Object{{"name", json::Value("C")}, {"items", json::Value(json::Array{one})}});
  presets::load_presets_json(t, json::Value(json::Object{{"swatches", json::Value(std::move(many))}}));
  const auto& cut = presets::state_if(t)->swatches;
  ASSERT_EQ(cut.size(), 10000u);
  EXPECT_EQ(cut[0].items.size(), 60000u);
  EXPECT_EQ(cut[1].items.size(), 40000u);
  EXPECT_EQ(cut[2].items.size(), 0u);
  EXPECT_EQ(cut[3].name, std::string(255, 'g'));
  // Loading stopped exactly at the bound, so one further swatch is refused.
  EXPECT_EQ(text(run(t, "swatches.add")), "invalid parameters for `swatches.add`: the Swatches panel is full (100000 swatches)");
}


// ---- Swatch files ------------------------------------------------------------------------------

// Library colours quantised into .aco words: the table of the conversion's cases.
TEST(SwatchFileCmds, LibraryColoursBecomeAcoWords) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    sw::SwatchModel model;
    std::array<float, 4> values;
    std::uint16_t space;
    std::array<std::uint16_t, 4> words;
  };
  // Each space has its own scale. RGB 0.5 gives 32767.5, rounded to 32768. Hue -90 wraps to 270,
  // and 270/360 of 65535 is 49151. Lab is stored in hundredths after clamping, so 130 becomes 127
  // and then 12700, and a negative value is kept as its two's complement bits. The gray word runs
  // against the library's ink value: no ink is 10000, full ink is 0. NaN counts as 0 before the
  // scaling.
  const Row rows[] = {
      {sw::SwatchModel::Rgb, {1, 0.5f, 0, 0}, psd::aco::kRgb, {65535, 32768, 0, 0}},
      {sw::SwatchModel::Rgb, {1.2f, -0.1f, nan, 0}, psd::aco::kRgb, {65535, 0, 0, 0}},
      {sw::SwatchModel::Hsb, {-90, 1, 0.5f, 0}, psd::aco::kHsb, {49151, 65535, 32768, 0}},
      {sw::SwatchModel::Hsb, {360, 0, 0, 0}, psd::aco::kHsb, {0, 0, 0, 0}},
      {sw::SwatchModel::Cmyk, {0, 0.25f, 1, 2}, psd::aco::kCmyk, {0, 16384, 65535, 65535}},
      {sw::SwatchModel::Lab, {50, 130, -130, 0}, psd::aco::kLab, {5000, 12700, std::uint16_t(-12800), 0}},
      {sw::SwatchModel::Gray, {0, 0, 0, 0}, psd::aco::kGray, {10000, 0, 0, 0}},
      {sw::SwatchModel::Gray, {1, 0, 0, 0}, psd::aco::kGray, {0, 0, 0, 0}},
      {sw::SwatchModel::Gray, {nan, 0, 0, 0}, psd::aco::kGray, {10000, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    const psd::aco::AcoSwatch a = swatch_cmds::to_aco(sw::Swatch{"n", sw::SwatchColor{r.model, r.values, 0, {}}, {}});
    EXPECT_EQ(a.space, r.space);
    EXPECT_EQ(a.words, r.words) << int(r.model) << " " << r.values[0];
    EXPECT_EQ(a.name, "n");
  }
  // A book colour is copied, not converted: its space number and four words go into the file as
  // they are.
  const psd::aco::AcoSwatch book = swatch_cmds::to_aco(sw::Swatch{"b", sw::SwatchColor{sw::SwatchModel::Book, {}, 3000, {1, 2, 3, 4}}, {}});
  EXPECT_EQ(book.space, 3000);
  EXPECT_EQ(book.words, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
}

// Group and swatch names in order as one string, for comparing two sessions after a round trip.
// Colours and kinds are left out and checked separately.
std::string names_of(const Session& s) {
  std::string out;
  for (const auto& g : presets::state_if(s)->swatches) {
    out += g.name + ":";
    for (const sw::Swatch& w : g.items) out += w.name + ",";
    out += ";";
  }
  return out;
}

// Both formats round the library out and back; clashing names are numbered; a path gives
// the group name; every damaged input is refused before the library changes.
TEST(SwatchFileCmds, ImportAndExportBothFormatsAndRefuseDamagedInput) {
  Session s;
  // One spot swatch at the end of "Pure" brings the count to 41 and gives the export a kind that
  // .aco loses and .ase keeps.
  ASSERT_TRUE(run(s, "swatches.add", parsed(R"({"color":"#ff0000","name":"Spot Red","kind":"spot","group":"Pure"})")));
  const auto aco = run(s, "swatches.export", parsed("{}"));
  ASSERT_TRUE(aco) << aco.error();
  EXPECT_EQ(*aco->find("format"), json::Value("aco"));
  EXPECT_EQ(*aco->find("count"), json::Value(41));
  EXPECT_EQ(*aco->find("warnings"), parsed(R"([".aco files have no groups; the swatches were saved as one list",
      ".aco files don't mark spot or global colours; save as .ase to keep them"])"));
  // The format name is accepted with a leading dot and in capitals.
  const auto ase = run(s, "swatches.export", parsed(R"({"format":".ASE"})"));
  ASSERT_TRUE(ase) << ase.error();
  EXPECT_EQ(*ase->find("warnings"), parsed("[]"));
  // .ase keeps the groups, names and kinds: replacing a new session's library with it
  // gives the same names.
  Session t;
  const auto back = run(t, "swatches.import", parsed(R"({"mode":"replace","data":)" + json::write_compact(*ase->find("data")) + "}"));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back->find("groups"), parsed(R"(["Grays","Pastel","Pure","Dark"])"));
  EXPECT_EQ(names_of(t), names_of(s));
  // "Pure" is group 2, and the added swatch is its last. Names alone wouldn't show a lost kind or
  // a changed colour, so both are checked here.
  EXPECT_EQ(presets::state_if(t)->swatches[2].items.back().kind, sw::SwatchKind::Spot);
  EXPECT_EQ(presets::state_if(t)->swatches[2].items.back().color.values, presets::state_if(s)->swatches[2].items.back().color.values);
  // .aco appended twice: one group of the default name, clashing names numbered on.
  for (const char* suffix : {" 2", " 3"}) {
    // Neither mode nor format is given: the default appends, and the format is recognised from the
    // bytes. The library already holds the 41 names from the .ase import, so this round numbers
    // them 2 and the next one 3.
    const auto got = run(t, "swatches.import", parsed(R"({"data":)" + json::write_compact(*aco->find("data")) + "}"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got->find("format"), json::Value("aco"));
    EXPECT_EQ(*got->find("count"), json::Value(41));
    const auto& last = presets::state_if(t)->swatches.back();
    EXPECT_EQ(last.items.front().name, presets::state_if(s)->swatches[0].items.front().name + suffix);
    // The answer must report the name the group really received, which can differ from the default
    // once a group of that name exists.
    EXPECT_EQ(*got->find("groups"), json::Value(json::Array{json::Value(last.name)}));
  }
  // By path: the file's stem names the group; an export to a path writes the same bytes.
  testing::TempDir dir;
  const std::string path = (dir.path / "Autumn.aco").string();
  const auto to_path = run(s, "swatches.export", parsed(R"({"path":")" + path + R"(","swatches":["Spot Red"]})"));
  ASSERT_TRUE(to_path) << to_path.error();
  EXPECT_EQ(*to_path->find("count"), json::Value(1));
  // The warning about groups is absent because a single chosen swatch loses no grouping, while its
  // spot kind is still lost.
  EXPECT_EQ(*to_path->find("warnings"), parsed(R"([".aco files don't mark spot or global colours; save as .ase to keep them"])"));
  const auto by_path = run(t, "swatches.import", parsed(R"({"path":")" + path + R"("})"));
  ASSERT_TRUE(by_path) << by_path.error();
  EXPECT_EQ(*by_path->find("groups"), parsed(R"(["Autumn"])"));
  EXPECT_EQ(presets::state_if(t)->swatches.back().items.front().color.values[0], 1.0f);

  const auto b64 = [](const std::vector<std::uint8_t>& b) { return "\"" + base64::encode(b) + "\""; };
  // Valid data for the rows with a bad mode or group, so those parameters are the sole reason for
  // the refusal.
  const std::string good = json::write_compact(*aco->find("data"));
  struct Bad {
    std::string id, params, want;
  };
  // The byte rows are small files cut or altered at one point. Versions 1 and 2 with a count of 0
  // are well formed but empty. A count of 9 with nothing after it lacks 9 colours of 10 bytes,
  // hence 90 bytes at offset 4. The row with version 3 names the format, so the .aco reader is the
  // one that answers.
  const Bad rows[] = {
      {"swatches.import", R"({"format":" gif ","data":""})", "unknown format `gif` (aco|ase)"},
      {"swatches.import", R"({"data":"!!"})", "`data` is not valid base64"},
      {"swatches.import", R"({"data":5})", "`data` must be a base64 string"},
      {"swatches.import", R"({"path":"  "})", "give `path` (.aco or .ase file) or `data` (base64)"},
      {"swatches.import", R"({"data":"AAAA"})", "not an .aco or .ase swatch file"},
      {"swatches.import", R"({"data":)" + b64({0, 1, 0, 0, 0, 2, 0, 0}) + "}", "the file holds no swatches"},
      {"swatches.import", R"({"data":)" + b64({0, 3}) + R"(,"format":"aco"})", "not a readable .aco swatch file: unsupported file version 3"},
      {"swatches.import", R"({"data":)" + b64({0, 1, 0, 9}) + "}", "not a readable .aco swatch file: unexpected end of data at offset 4 (needed 90 more bytes)"},
      {"swatches.import", R"({"data":)" + b64({'A', 'S', 'E', 'F', 0, 2}) + "}", "not a readable .ase swatch file: unsupported file version 2"},
      {"swatches.import", R"({"mode":"merge","data":)" + good + "}", "unknown mode `merge` (append|replace)"},
      {"swatches.import", R"({"group":" ","data":)" + good + "}", "`group` must be a non-empty string"},
      {"swatches.export", R"({"format":"png"})", "unknown format `png` (aco|ase)"},
      {"swatches.export", R"({"swatches":null})", "`swatches` must be a list of names"},
      {"swatches.export", R"({"swatches":[1]})", "`swatches` names must be strings"},
      {"swatches.export", R"({"swatches":["nope"]})", "no swatch \"nope\""},
      {"swatches.export", R"({"group":"Nope"})", "no swatch group \"Nope\""},
      {"swatches.export", R"({"swatches":[]})", "no swatches to export"},
  };
  for (const Bad& r : rows) {
    SCOPED_TRACE(r.params);
    // The whole preset state is taken as text, not just the swatch names, so a partial import or a
    // new empty group would show after a refusal.
    const std::string before = json::write_compact(presets::to_json(t));
    const std::uint64_t revision = t.preset_revision;
    const auto got = run(t, r.id, parsed(r.params));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "invalid parameters for `" + r.id + "`: " + r.want);
    EXPECT_EQ(json::write_compact(presets::to_json(t)), before);
    EXPECT_EQ(t.preset_revision, revision);
  }
}

// An .ase file holds any finite floats: imported, each colour lies in its stored range, as
// a colour given by parameters does; the values inside their ranges are kept as they are.
TEST(SwatchFileCmds, AseValuesOutsideTheirRangesAreClampedOnImport) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    psd::Code model;
    std::vector<float> file;
    sw::SwatchModel want_model;
    std::array<float, 4> want;
  };
  // A huge finite number is clamped to the nearer end, but an infinity becomes 0, so `inf` gives 0
  // where 7 gives 1. The file holds Lab lightness as a share, 0.5 becoming 50, with a and b as
  // they are. Its gray is a lightness and the library's an amount of ink, so -2 is clamped to 0
  // and stored as 1.
  const Row rows[] = {
      {psd::code("RGB "), {-5.0f, 0.25f, 7.0f}, sw::SwatchModel::Rgb, {0.0f, 0.25f, 1.0f, 0.0f}},
      {psd::code("RGB "), {inf, -inf, 0.5f}, sw::SwatchModel::Rgb, {0.0f, 0.0f, 0.5f, 0.0f}},
      {psd::code("CMYK"), {1.5f, -0.5f, 0.75f, 1e30f}, sw::SwatchModel::Cmyk, {1.0f, 0.0f, 0.75f, 1.0f}},
      {psd::code("LAB "), {1e30f, -1e30f, 40.0f}, sw::SwatchModel::Lab, {100.0f, -128.0f, 40.0f, 0.0f}},
      {psd::code("LAB "), {0.5f, 300.0f, -12.5f}, sw::SwatchModel::Lab, {50.0f, 127.0f, -12.5f, 0.0f}},
      {psd::code("LAB "), {-3.0f, 0.0f, 0.0f}, sw::SwatchModel::Lab, {0.0f, 0.0f, 0.0f, 0.0f}},
      {psd::code("Gray"), {-2.0f}, sw::SwatchModel::Gray, {1.0f, 0.0f, 0.0f, 0.0f}},
      {psd::code("Gray"), {9.0f}, sw::SwatchModel::Gray, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  psd::ase::AseFile file;
  psd::ase::AseEntry group{true, "Odd", {}};
  // The swatches share the name "s", so the size check below also shows that equal names within
  // one file don't cost a swatch. They are added in row order, which lets the last loop match
  // swatch i with row i.
  for (const Row& r : rows)
    group.swatches.push_back(psd::ase::AseSwatch{"s", r.model, r.file, {}, psd::ase::Kind::Normal});
  file.entries.push_back(std::move(group));
  const auto bytes = psd::ase::write(file);
  ASSERT_TRUE(bytes);
  Session s;
  const auto got = run(s, "swatches.import", parsed(R"({"mode":"replace","data":")" + base64::encode(*bytes) + R"("})"));
  ASSERT_TRUE(got) << got.error();
  const auto& items = presets::state_if(s)->swatches.at(0).items;
  ASSERT_EQ(items.size(), std::size(rows));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].color.model, rows[i].want_model) << i;
    EXPECT_EQ(items[i].color.values, rows[i].want) << i;
  }
}

// A file of colour-book swatches only: .aco keeps them (a round trip gives them back),
// .ase can hold none of them, so that export refuses and says why instead of writing an
// empty file as a success.
TEST(SwatchFileCmds, ColourBookSwatchesOnlyAreRefusedByAse) {
  std::ifstream in(std::string(BREVANTO_ENGINE_TEST_DATA) + "/swatch_book_only.aco", std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // A stream that couldn't be opened reads as empty, so a missing data file stops the test here
  // and not with a puzzling import message.
  ASSERT_FALSE(bytes.empty());
  Session s;
  const auto got = run(s, "swatches.import", parsed(R"({"mode":"replace","data":")" + base64::encode(bytes) + "\"}"));
  ASSERT_TRUE(got) << got.error();
  // The refusal below states this number, so the test needs exactly one swatch in the file.
  ASSERT_EQ(*got->find("count"), json::Value(1));
  const auto ase = run(s, "swatches.export", parsed(R"({"format":"ase"})"));
  ASSERT_FALSE(ase) << json::write_compact(*ase);
  // Looks for the reason inside the message, which leaves the command's prefix out of the
  // comparison.
  EXPECT_NE(ase.error().find("1 colour-book swatch can't be stored in an .ase file, and nothing else was chosen; save as "
                             ".aco to keep them"),
            std::string::npos)
      << ase.error();
  const auto aco = run(s, "swatches.export", parsed(R"({"format":"aco"})"));
  ASSERT_TRUE(aco) << aco.error();
  EXPECT_EQ(*aco->find("count"), json::Value(1));
  Session t;
  const auto back = run(t, "swatches.import", parsed(R"({"mode":"replace","data":)" + json::write_compact(*aco->find("data")) + "}"));
  ASSERT_TRUE(back) << back.error();
  // Compares the whole colour, so the book's space number and words must come back along with the
  // model.
  EXPECT_EQ(presets::state_if(t)->swatches.back().items.back().color, presets::state_if(s)->swatches.back().items.back().color);
}

}  // namespace swatches_test
}  // namespace brevanto
