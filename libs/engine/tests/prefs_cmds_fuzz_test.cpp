// Random calls of the preference commands, as an automation client could send them: paths
// of every field, whole sections, the root, the two command-id maps and garbled paths,
// with values of every JSON kind. Each call answers with a value or an error with a text;
// an error leaves the preferences view exactly as it was; after a success the record
// survives its own JSON form, and the preferences document written to text loads back into
// a fresh session as the same document. The random stream has a fixed seed; the number of
// calls follows the test scale.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"

namespace brevanto::prefs {
namespace prefs_cmds_fuzz_test {

class Calls {
 public:
  explicit Calls(std::uint64_t seed) : rng_(seed) {
    const json::Value v = Preferences::default_().to_json();
    paths_ = {"", "general", "interface", "shortcuts", "menus", "toolbar", "menus.colors",
              "shortcuts.file.open", "shortcuts.a.b", "menus.colors.layer.new", "colorSettings",
              "colorSettings.x", "nope", ".", "general..beepWhenDone", "workspaceLocked",
              "dialogs", "panelLayout", "userDictionary", "scriptEvents.enabled"};
    for (const auto& [member, value] : *v.if_object()) {
      paths_.push_back(member);
      if (const json::Object* o = value.if_object())
        for (const auto& [key, field] : *o) paths_.push_back(member + "." + key);
    }
  }

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

  std::string path() {
    std::string p = paths_[below(paths_.size())];
    if (below(8) == 0 && !p.empty()) p.insert(below(p.size() + 1), 1, ".xA"[below(3)]);
    return p;
  }

  json::Value value(int depth = 0) {
    static const char* kTexts[] = {"", "auto", "pro", "classic", "#ff0000", "  ##ABCDEF ",
                                   "cmd+shift+k", "F7", "100", "16", "none", "sameFolder",
                                   "en_US", "pt-BR", "x", "\xc3\xa9"};
    switch (below(depth > 2 ? 6 : 8)) {
      case 0: return json::Value();
      case 1: return json::Value(below(2) == 0);
      case 2: return json::Value(static_cast<std::int64_t>(below(300)) - 20);
      case 3: {
        static const double kNumbers[] = {0.0, 0.0005, 0.001, 0.5, 1.0, 50.5, 1e6, -3.25, 1e39};
        return json::Value(kNumbers[below(9)]);
      }
      case 4: return json::Value(static_cast<std::uint64_t>(below(2)) * 70000 + below(2000000));
      case 5: return json::Value(kTexts[below(16)]);
      case 6: {
        json::Array a;
        for (std::size_t i = below(5); i > 0; --i) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        json::Object o;
        for (std::size_t i = below(4); i > 0; --i) {
          std::string k = path();
          if (const std::size_t dot = k.rfind('.'); dot != std::string::npos && below(2) == 0)
            k = k.substr(dot + 1);
          o[k] = value(depth + 1);
        }
        return o;
      }
    }
  }

 private:
  std::mt19937_64 rng_;  // fully specified by the standard: the same calls everywhere
  std::vector<std::string> paths_;
};

TEST(PrefsCmdsFuzz, RandomCallsAnswerOrChangeNothing) {
  Calls c(0x9e3f'5eed'0bad'f00dull);
  Session s;
  const std::size_t rounds = testing::scaled(3000, 200);
  std::size_t ok = 0, refused = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    json::Object params;
    std::string id;
    switch (c.below(5)) {
      case 0:
        id = "prefs.get";
        params["path"] = json::Value(c.path());
        break;
      case 1:
        id = "prefs.reset";
        if (c.below(4) != 0) params[c.below(2) == 0 ? "path" : "section"] = json::Value(c.path());
        break;
      case 2: {
        id = "prefs.set";
        json::Object values;
        for (std::size_t k = 1 + c.below(3); k > 0; --k) values[c.path()] = c.value();
        params["values"] = json::Value(std::move(values));
        break;
      }
      default:
        id = "prefs.set";
        params["path"] = json::Value(c.path());
        if (c.below(10) != 0) params["value"] = c.value();
        break;
    }
    SCOPED_TRACE("call " + std::to_string(i) + ": " + id + " " +
                 json::write_compact(json::Value(params)));
    const json::Value before = s.prefs_view();
    auto r = s.execute(id, json::Value(std::move(params)));
    if (!r) {
      ++refused;
      ASSERT_FALSE(r.error().message().empty());
      ASSERT_EQ(s.prefs_view(), before);
      continue;
    }
    ++ok;
    auto back = Preferences::deserialize(s.prefs->to_json());
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(*back, *s.prefs);
    if (i % 16 == 0) {
      Session fresh;
      auto loaded = fresh.load_prefs_json(file_text(s.prefs_value()));
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      ASSERT_EQ(fresh.prefs_value(), s.prefs_value());
    }
  }
  EXPECT_GT(ok, rounds / 10);
  EXPECT_GT(refused, rounds / 10);
}

}  // namespace prefs_cmds_fuzz_test
}  // namespace brevanto::prefs
